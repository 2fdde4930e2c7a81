// The process console on any host: opened on first use, finished at most once.
#include "platform/host_console.h"

namespace platform {
namespace {

Console* openedConsole = nullptr;
bool finished = false;

}  // namespace

Console& processConsole() {
  if (openedConsole == nullptr) openedConsole = &hostConsole();
  return *openedConsole;
}

void finishProcessConsole() {
  if (openedConsole == nullptr || finished) return;
  finished = true;
  openedConsole->finish();
}

}  // namespace platform
