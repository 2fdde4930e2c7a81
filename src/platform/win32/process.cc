// Ending a Windows process at once.
#include <windows.h>

#include <cstdlib>

#include "platform/host.h"

namespace platform {

// TerminateProcess runs no exit handlers and tells no DLL, as a crash would not. Exit code 3 is
// what the C runtime's abort() gives, the nearest Windows has to a death by signal.
void host::killProcessNow() {
  TerminateProcess(GetCurrentProcess(), 3);
  std::_Exit(3);  // not reached: a process that ends itself does not return from the call
}

}  // namespace platform
