// The process's own console. process_console.cc opens it once and finishes it once; the host
// provides the console itself (host::console()).
#pragma once

#include "platform/console.h"

namespace platform {

// The console of this process, opened on first use: the terminal where there is one, else plain
// text on standard error.
Console& processConsole();

// Hands on what the process console holds (Console::handOn) if it was ever opened; opens nothing.
void handOnProcessConsole();

// Finishes the process console if it was ever opened; otherwise does nothing. Only the first call
// finishes it.
void finishProcessConsole();

}  // namespace platform
