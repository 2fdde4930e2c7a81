// The process's own console. process_console.cc opens it once and finishes it once; the host
// (console_posix.cc, console_win32.cc) provides the console itself.
#pragma once

#include "platform/console.h"

namespace platform {

// The console of this process, opened on first use: the terminal where there is one, else plain
// text on standard error.
Console& processConsole();

// Finishes the process console if it was ever opened; otherwise does nothing. Only the first call
// finishes it.
void finishProcessConsole();

// The host's console for this process, made on the first call and kept until the process ends;
// every call gives the same one. Called only by processConsole.
Console& hostConsole();

}  // namespace platform
