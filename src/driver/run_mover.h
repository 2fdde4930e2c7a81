// The program's main routine: banner, command line, the ordered list of packets, one move each.
#pragma once

namespace ferrow {

// Exit codes. A tosser deletes its packets after 0, so 0 means every packet named was delivered.
constexpr int kExitAllMoved = 0;
constexpr int kExitUsage = 1;
constexpr int kExitNotAllMoved = 2;

// Runs one pass over the command line and returns the exit code; it never ends the process, so
// that its caller can (main) or can go on (a test, a fuzzer). The arguments are left as they are.
int runMover(int argc, char** argv);

}  // namespace ferrow
