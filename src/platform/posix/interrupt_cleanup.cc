#include "platform/posix/interrupt_cleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace platform {
namespace interrupt_cleanup {
namespace {

// Room for the largest batch of copies in flight, and some.
constexpr int kSlots = 512;

// Written only while `live` is 0, and `live` set last, so that the handler never reads a slot that
// is being filled; sig_atomic_t keeps each flag whole against the handler.
// All zero until used, so that the table lies in the zero-filled segment, not in the binary.
struct Slot {
  volatile sig_atomic_t live = 0;
  int directory = 0;  // read only while `live` is 1
  char name[NAME_MAX + 1] = {};
};

Slot slots[kSlots];
bool guarded = false;

// The terminal's reset, made ready before any signal can need it; `live` set last, as for a slot.
struct TerminalReset {
  volatile sig_atomic_t live = 0;
  int terminal = -1;
  char sequence[32] = {};
  std::size_t length = 0;
};

TerminalReset terminalReset;

// Only async-signal-safe calls: unlinkat, write, sigaction, raise. The host call table is not
// used, since nothing of the fault switch may run inside a handler.
void removeTemporariesAndEnd(int signal) {
  for (Slot& slot : slots) {
    if (slot.live != 0) ::unlinkat(slot.directory, slot.name, 0);
  }
  // A write that fails leaves the colours as they were: there is no one left to tell.
  if (terminalReset.live != 0 &&
      ::write(terminalReset.terminal, terminalReset.sequence, terminalReset.length) < 0) {
  }
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  ::sigaction(signal, &defaults, nullptr);
  ::raise(signal);  // delivered at once: the handler runs with SA_NODEFER
}

void handle(int signal) {
  struct sigaction previous {};
  if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = removeTemporariesAndEnd;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_NODEFER;
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

void guardSignals() {
  if (guarded) return;
  guarded = true;
  handle(SIGINT);
  handle(SIGTERM);
  handle(SIGHUP);
  ::signal(SIGXFSZ, SIG_IGN);
}

int remember(int directory, const char* name) {
  const std::size_t length = std::strlen(name);
  if (length > NAME_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (slots[i].live != 0) continue;
    slots[i].directory = directory;
    std::memcpy(slots[i].name, name, length + 1);  // the terminator too; it fits, as checked
    slots[i].live = 1;
    return i;
  }
  return -1;
}

void forget(int slot) {
  if (slot >= 0 && slot < kSlots) slots[slot].live = 0;
}

void resetTerminalOnSignal(int terminal, const char* sequence, std::size_t length) {
  terminalReset.live = 0;
  if (length > sizeof terminalReset.sequence) return;
  terminalReset.terminal = terminal;
  std::memcpy(terminalReset.sequence, sequence, length);
  terminalReset.length = length;
  terminalReset.live = 1;
  guardSignals();
}

}  // namespace interrupt_cleanup
}  // namespace platform
