// The hidden names copies grow under, the same on every host: the destination's directory as the
// host names it, then "." + the destination's name + "." + six random letters and digits
// (temporary_suffix.h), such as "D:\IN\.00AB0001.PKT.k3Xz9a". Hidden, and ending in the suffix
// rather than in the packet's extension, so that a processor that takes *.PKT never takes a copy
// still being written, nor one a crash left behind.
#pragma once

#include "platform_internal.h"  // on the include path of the platform and its tests only

#include <string>

namespace platform {

// A taken name is someone else's file (another run's copy, or one a crash left behind); a few
// fresh suffixes make a clash of six random characters all but impossible.
constexpr int kTemporaryNamesToTry = 8;

// Draws a new hidden name for a copy that is to become `name` in `directory` (empty, or ending in
// its separator). False with lastError() set when the host gives no random bytes or there is no
// memory for the name.
bool temporaryNameFor(const std::string& directory, const std::string& name,
                      std::string& temporary);

// What a host's exclusive create made of one name: the file, a name someone else has (lastError()
// set, the next name is tried), or a failure that ends the tries (lastError() set).
enum class NameAttempt { created, taken, failed };

// Creates the copy that is to become `name` in `directory` under a fresh hidden name:
// `tryName(const std::string& temporary)` makes one exclusive create and answers a NameAttempt.
// True once one is created; false with lastError() set on a failure, or when every name tried was
// taken.
template <typename TryName>
bool createUnderTemporaryName(const std::string& directory, const std::string& name,
                              TryName tryName) {
  std::string temporary;
  for (int attempt = 0; attempt < kTemporaryNamesToTry; ++attempt) {
    if (!temporaryNameFor(directory, name, temporary)) return false;
    switch (tryName(static_cast<const std::string&>(temporary))) {
      case NameAttempt::created:
        return true;
      case NameAttempt::failed:
        return false;
      case NameAttempt::taken:
        break;
    }
  }
  return false;
}

}  // namespace platform
