// Reading the working directory on any host: the fault switch first, then the host's call.
#include "platform/working_directory.h"

#include "platform/dos_error.h"
#include "platform/faults.h"
#include "platform/working_directory_host.h"

namespace platform {

bool failWorkingDirectory(char* buffer, std::size_t size, int hostError) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  setLastHostError(hostError);
  return false;
}

bool readWorkingDirectory(char* buffer, std::size_t size) {
  if (const int hostError = faults::check(FaultPoint::workingDirectory); hostError != 0) {
    return failWorkingDirectory(buffer, size, hostError);
  }
  return readHostWorkingDirectory(buffer, size);
}

}  // namespace platform
