/*
 * Joins directory, name and a random suffix into one hidden name.
 */
#include "platform/temporary_name.h"

#include "platform/dos_error.h"
#include "platform/heap.h"
#include "platform/host.h"
#include "platform/temporary_suffix.h"

namespace platform {

bool temporaryNameFor(const std::string& directory, const std::string& name,
                      std::string& temporary) {
  unsigned char random[kTemporarySuffixLength];
  // The host is asked only when no source is set; if it fails too, `temporary` keeps its old
  // value.
  if (!drawTemporaryRandom(random) && !host::temporaryRandom(random)) return false;
  char suffix[kTemporarySuffixLength + 1];
  makeTemporarySuffix(random, suffix);
  // Building the string may need heap memory.
  if (!tryToGrow([&] { temporary = directory + "." + name + "." + suffix; })) {
    setLastError(kNoMemory);
    return false;
  }
  return true;
}

}  // namespace platform
