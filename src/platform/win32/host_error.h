// The Win32 error codes as the contract's host errors (host.h), an int with every bit kept; the
// services fail through host_failure.h.
#pragma once

#include "platform_internal.h"  // on the include path of the platform and its tests only

#include <windows.h>

#include "platform/host_failure.h"

namespace platform {

inline int hostErrorOf(DWORD error) { return static_cast<int>(error); }

// The error a failed host call left, as setLastHostError() takes it.
inline int lastHostError() { return hostErrorOf(GetLastError()); }

}  // namespace platform
