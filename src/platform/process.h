// Ending the process.
#pragma once

namespace platform {

// Finishes the console (its colours reset) and ends the process with `exitCode`.
[[noreturn]] void exitProcess(int exitCode);

}  // namespace platform
