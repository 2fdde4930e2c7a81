// The process's own console, provided once per host (console_posix.cc, console_win32.cc).
#pragma once

#include "platform/console.h"

namespace platform {

// The console of this process, opened on first use: the terminal where there is one, else plain
// text on standard error.
Console& processConsole();

// Finishes the process console if it was ever opened; otherwise does nothing.
void finishProcessConsole();

}  // namespace platform
