// The working directory of a POSIX process, e.g. "/home/fido".
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host.h"
#include "platform/working_directory_failure.h"
#include "platform/posix/host_calls.h"

namespace platform {

// A directory longer than PATH_MAX is reported as not fitting: no buffer this program passes comes
// near that length.
bool host::readWorkingDirectory(char* buffer, std::size_t size) {
  char text[PATH_MAX];
  if (sys::getcwd(text, sizeof text) == nullptr) {
    return failWorkingDirectory(buffer, size, errno == ERANGE ? ENAMETOOLONG : errno);
  }
  const std::size_t length = std::strlen(text);
  if (buffer == nullptr || length >= size)
    return failWorkingDirectory(buffer, size, ENAMETOOLONG);
  std::memcpy(buffer, text, length + 1);
  return true;
}

}  // namespace platform
