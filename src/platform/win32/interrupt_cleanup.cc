#include "platform/win32/interrupt_cleanup.h"

#include <cwchar>

namespace platform {
namespace interrupt_cleanup {
namespace {

// Room for the largest batch of copies in flight, and some.
constexpr int kSlots = 512;

struct Slot {
  bool live = false;
  wchar_t path[MAX_PATH] = {};
};

struct FoundConsole {
  bool known = false;
  HANDLE screen = INVALID_HANDLE_VALUE;
  WORD attribute = 0;
  UINT codePage = 0;
  DWORD mode = 0;
};

// Everything the handler reads, changed only under `guard`.
struct Registry {
  Registry() { InitializeCriticalSection(&guard); }
  CRITICAL_SECTION guard;
  Slot slots[kSlots];
  FoundConsole console;
  bool installed = false;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

// The host call table is not used: this runs on the handler's own thread, where nothing of the
// fault switch may run.
BOOL WINAPI removeTemporariesAndEnd(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;  // not ours: the next handler decides
  }
  Registry& r = registry();
  EnterCriticalSection(&r.guard);  // never left: the process ends under it
  for (const Slot& slot : r.slots) {
    if (slot.live) DeleteFileW(slot.path);
  }
  if (r.console.known) {
    SetConsoleTextAttribute(r.console.screen, r.console.attribute);
    if (GetConsoleOutputCP() != r.console.codePage) SetConsoleOutputCP(r.console.codePage);
    SetConsoleMode(r.console.screen, r.console.mode);
  }
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;  // not reached: a process that ends itself does not return from the call
}

}  // namespace

void guardInterrupts() {
  const Hold hold;
  Registry& r = registry();
  if (r.installed) return;
  r.installed = SetConsoleCtrlHandler(removeTemporariesAndEnd, TRUE) != FALSE;
}

Hold::Hold() { EnterCriticalSection(&registry().guard); }

Hold::~Hold() { LeaveCriticalSection(&registry().guard); }

int remember(const wchar_t* path) {
  const Hold hold;
  if (std::wcslen(path) >= MAX_PATH) return -1;
  Registry& r = registry();
  for (int i = 0; i < kSlots; ++i) {
    if (r.slots[i].live) continue;
    std::wcscpy(r.slots[i].path, path);
    r.slots[i].live = true;
    return i;
  }
  return -1;
}

void forget(int slot) {
  const Hold hold;
  if (slot >= 0 && slot < kSlots) registry().slots[slot].live = false;
}

void rememberConsole(HANDLE screen, WORD attribute, UINT codePage, DWORD mode) {
  const Hold hold;
  registry().console = FoundConsole{true, screen, attribute, codePage, mode};
}

}  // namespace interrupt_cleanup
}  // namespace platform
