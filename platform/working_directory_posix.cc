#include "platform/working_directory.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_error.h"
#include "platform/faults.h"

namespace platform {
namespace {

bool fail(char* buffer, std::size_t size, int hostError) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  setLastHostError(hostError);
  return false;
}

}  // namespace

// A directory longer than PATH_MAX is reported as not fitting: no buffer this program passes comes
// near that length.
bool readWorkingDirectory(char* buffer, std::size_t size) {
  if (const int hostError = faults::check(FaultPoint::workingDirectory); hostError != 0) {
    return fail(buffer, size, hostError);
  }
  char text[PATH_MAX];
  if (getcwd(text, sizeof text) == nullptr) {
    return fail(buffer, size, errno == ERANGE ? ENAMETOOLONG : errno);
  }
  const std::size_t length = std::strlen(text);
  if (buffer == nullptr || length >= size) return fail(buffer, size, ENAMETOOLONG);
  std::memcpy(buffer, text, length + 1);
  return true;
}

}  // namespace platform
