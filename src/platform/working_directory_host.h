// The host's half of reading the working directory. working_directory.cc consults the fault switch
// and keeps the failure contract; working_directory_<host>.cc reads the host's directory.
#pragma once

#include <cstddef>

namespace platform {

// Reads the host's working directory into `buffer` as readWorkingDirectory promises, the fault
// switch already consulted; every failure goes through failWorkingDirectory.
bool readHostWorkingDirectory(char* buffer, std::size_t size);

// Ends a failed read: `buffer` empty (when there is room for the terminator), lastError() set from
// `hostError`. Returns false.
bool failWorkingDirectory(char* buffer, std::size_t size, int hostError);

}  // namespace platform
