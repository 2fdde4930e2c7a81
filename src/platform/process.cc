/*
 * Finishes the console before std::exit, which never returns to the caller.
 */
#include "platform/process.h"

#include <cstdlib>

#include "platform/host.h"
#include "platform/process_console.h"

namespace platform {

void exitProcess(int exitCode) {
  finishProcessConsole();
  std::exit(exitCode);
}

}  // namespace platform
