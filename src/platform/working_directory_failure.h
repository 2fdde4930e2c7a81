// How a host's read of the working directory (host::readWorkingDirectory) fails.
#pragma once

#include <cstddef>

#include "platform_internal.h"  // on the include path of the platform and its tests only

namespace platform {

// Ends a failed read of the working directory: `buffer` empty (when there is room for the
// terminator), lastError() set from `hostError`. Returns false.
bool failWorkingDirectory(char* buffer, std::size_t size, int hostError);

}  // namespace platform
