// The POSIX host keeps names and directories in the std containers, whose allocations throw. Each
// host service runs its body through this, so that an allocation it cannot make is an ordinary
// failure with "Cannot allocate memory", never an exception that ends the run. A body that holds a
// descriptor or a file across an allocation gives it back itself.
#pragma once

#include "platform_internal.h"  // on the include path of the platform and its tests only

#include <cerrno>
#include <new>

#include "platform/dos_error.h"

namespace platform {

// Runs `body`, which returns true or false with lastError() set; false with kNoMemory (and errno
// ENOMEM) when an allocation in it failed.
template <typename Body>
bool withoutThrowing(Body body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    setLastError(kNoMemory);
    errno = ENOMEM;
    return false;
  }
}

}  // namespace platform
