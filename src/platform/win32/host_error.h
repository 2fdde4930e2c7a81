// How the Windows host's services fail: lastError() set, false returned.
#pragma once

#include <windows.h>

#include "platform/dos_error.h"

namespace platform {

// The error a failed host call left, as setLastHostError() takes it: the Win32 error code.
inline int lastHostError() { return static_cast<int>(GetLastError()); }

// Sets lastError() from the Win32 error `hostError`; returns false.
inline bool failWithHostError(DWORD hostError) {
  setLastHostError(static_cast<int>(hostError));
  return false;
}

// Sets lastError() to `dosError`, a number of DOS's or of ours; returns false.
inline bool failWithDosError(int dosError) {
  setLastError(dosError);
  return false;
}

}  // namespace platform
