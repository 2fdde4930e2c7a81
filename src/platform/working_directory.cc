// Reading the working directory on any host.
#include "platform/working_directory.h"

#include "platform/dos_error.h"
#include "platform/host.h"
#include "platform/working_directory_failure.h"

namespace platform {

// The result is false whatever the arguments, so a host's reader can clear the buffer, record the
// error and report failure in one return statement.
bool failWorkingDirectory(char* buffer, std::size_t size, int hostError) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  setLastHostError(hostError);
  return false;
}

bool readWorkingDirectory(char* buffer, std::size_t size) {
  return host::readWorkingDirectory(buffer, size);
}

}  // namespace platform
