// The random bytes of the POSIX host's temporary names (host::temporaryRandom), drawn from the
// kernel for many names at once.
#pragma once

#include "platform_internal.h"  // on the include path of the platform and its tests only

namespace platform {

// Drops the random bytes drawn ahead, so that the next name asks the host again (tests that fail
// the host's random bytes call it through forgetCachedDirectories()).
void forgetDrawnRandom();

}  // namespace platform
