// Ending a POSIX process at once.
#include <signal.h>
#include <unistd.h>

#include "platform/host.h"

namespace platform {

void host::killProcessNow() {
  ::raise(SIGKILL);
  ::_exit(128 + SIGKILL);  // not reached: SIGKILL cannot be caught
}

}  // namespace platform
