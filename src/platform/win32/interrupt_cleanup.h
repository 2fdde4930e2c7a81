// Hidden temporaries and a console that a Ctrl-C must not leave behind. A copy registers its
// temporary while it exists, the console the colours, code page and mode it found; a console
// control event (Ctrl-C, Ctrl-Break, the console closed, logoff, shutdown) then removes every
// registered temporary, puts the console back and ends the process with STATUS_CONTROL_C_EXIT, as
// Windows' own handling of the event would have ended it. An event the process was started to
// ignore (Ctrl-C, by its parent) stays ignored: Windows calls no handler for it.
//
// Windows runs the handler on a thread of its own while the program goes on. So the registry and
// every change of the console happen under one guard (Hold); the handler takes the guard and never
// gives it back, so nothing is created unregistered and nothing is written on the console after
// the handler has cleaned up.
#pragma once

#include "platform_internal.h"  // on the include path of the platform and its tests only

#include <windows.h>

namespace platform {
namespace interrupt_cleanup {

// Installs the console control handler, once per process.
void guardInterrupts();

// Holds the guard while it lives; a holder may hold it again. A console control event waits for
// every holder to let go.
class Hold {
 public:
  Hold();
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

// Registers the file `path`, under a Hold; returns a slot for forget(), or -1 when every slot is
// taken or the path is too long (the temporary then has no clean-up on an interrupt).
int remember(const wchar_t* path);

// Unregisters a slot (-1 is ignored).
void forget(int slot);

// Registers the console screen buffer `screen` and the state to put back on an interrupt.
void rememberConsole(HANDLE screen, WORD attribute, UINT codePage, DWORD mode);

}  // namespace interrupt_cleanup
}  // namespace platform
