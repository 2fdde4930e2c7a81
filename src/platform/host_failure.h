// How a host's service fails under the contract (host.h): lastError() set, false returned.
#pragma once

#include "platform_internal.h"  // on the include path of the platform and its tests only

#include "platform/dos_error.h"

namespace platform {

// Sets lastError() from `hostError` (errno on POSIX, a Win32 code on Windows); returns false.
inline bool failWithHostError(int hostError) {
  setLastHostError(hostError);
  return false;
}

// Sets lastError() to `dosError`, a number of DOS's or of ours; returns false.
inline bool failWithDosError(int dosError) {
  setLastError(dosError);
  return false;
}

}  // namespace platform
