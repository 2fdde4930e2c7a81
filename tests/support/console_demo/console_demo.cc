// A test-only program that drives the process console as a run does (colours, a clear, code-page-437
// and UTF-8 text, line ends split across writes, a long formatted text) and ends through
// exitProcess, so that tests can read what reaches a real terminal, or standard error without one.
#include <cstring>

#include "platform/console.h"
#include "platform/process.h"

int main() {
  using platform::console;
  console().setAttribute(0x0B);
  console().clearScreen();
  platform::consolePrint("%s v.%u.%02u.\xE1%1X\r\n", "Ferrow", 1u, 1u, 0u);
  console().setAttribute(0x1E);
  // "café", then a lone UTF-8 lead byte, then a "\r\n" split across two writes.
  platform::consoleWrite("caf\xC3\xA9 \xC3\r");
  platform::consoleWrite("\nnext\r\n\n");
  static char dots[3000];
  std::memset(dots, '.', sizeof dots);
  platform::consolePrint("%.*s|\r\n", static_cast<int>(sizeof dots), dots);
  platform::exitProcess(3);
}
