// The process console on any host: opened on first use, finished at most once.
#include "platform/process_console.h"

#include "platform/host.h"

namespace platform {
namespace {

Console* openedConsole = nullptr;
bool finished = false;

}  // namespace

Console& processConsole() {
  if (openedConsole == nullptr) openedConsole = &host::console();
  return *openedConsole;
}

void handOnProcessConsole() {
  if (openedConsole != nullptr && !finished) openedConsole->handOn();
}

void finishProcessConsole() {
  if (openedConsole == nullptr || finished) return;
  finished = true;
  openedConsole->finish();
}

}  // namespace platform
