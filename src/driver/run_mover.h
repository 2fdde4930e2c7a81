// The program's main routine: banner, command line, the ordered list of packets, one move each.
#pragma once

namespace ferrow {

// Exit codes. A tosser deletes its packets after 0, so 0 means every packet named was delivered.
constexpr int kExitAllMoved = 0;
constexpr int kExitUsage = 1;
constexpr int kExitNotAllMoved = 2;

// Runs one pass over the arguments (upper-casing them in place) and returns the exit code.
int runMover(int argc, char** argv);

// Prints the usage screen and ends the process with kExitUsage.
[[noreturn]] void showUsage();

}  // namespace ferrow
