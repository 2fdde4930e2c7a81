// The process's working directory, as DOS text.
#pragma once

#include <cstddef>

namespace platform {

// Writes the working directory into `buffer` (`size` bytes, terminator included), e.g. "C:\FIDO"
// on DOS or "/home/fido" on POSIX. Returns false, with lastError() set and `buffer` empty, when it
// cannot be read or does not fit: it is never cut.
bool readWorkingDirectory(char* buffer, std::size_t size);

}  // namespace platform
