// Our own error numbers and the shape of a host's error table. dos_error.cc keeps the last error
// and every text; each host's dos_error.cc only maps its host's error codes onto these numbers.
#pragma once

#include "platform_internal.h"  // on the include path of the platform and its tests only

#include <cstddef>

#include "platform/dos_error.h"

namespace platform {

// One row of a host's table: a host error code (Code is the host's own type) and its number.
template <typename Code>
struct HostErrorEntry {
  Code hostError;
  int dosError;
};

// Whether every row maps to a number with a text of its own (DOS's, or one of ours other than the
// catch-all) and no code is listed twice. Hosts check their table with it at compile time.
template <typename Code, std::size_t count>
constexpr bool tableIsSound(const HostErrorEntry<Code> (&table)[count]) {
  for (std::size_t i = 0; i < count; ++i) {
    const int number = table[i].dosError;
    const bool dosOwn = number == kNoSuchFile || number == kPermissionDenied ||
                        number == kInvalidDrive || number == kNotSameDevice;
    const bool ours = number >= kNoSpace && number <= kLastOwnError && number != kUnlistedHostError;
    if (!dosOwn && !ours) return false;
    for (std::size_t j = i + 1; j < count; ++j) {
      if (table[j].hostError == table[i].hostError) return false;
    }
  }
  return true;
}

// The number `table` gives `hostError`, or kUnlistedHostError when it has no row for it.
template <typename Code, std::size_t count>
int lookUpHostError(const HostErrorEntry<Code> (&table)[count], int hostError) {
  for (const HostErrorEntry<Code>& entry : table) {
    if (static_cast<int>(entry.hostError) == hostError) return entry.dosError;
  }
  return kUnlistedHostError;
}

}  // namespace platform
