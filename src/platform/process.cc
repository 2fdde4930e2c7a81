#include "platform/process.h"

#include <cstdlib>

#include "platform/host_console.h"

namespace platform {

void exitProcess(int exitCode) {
  finishProcessConsole();
  std::exit(exitCode);
}

}  // namespace platform
