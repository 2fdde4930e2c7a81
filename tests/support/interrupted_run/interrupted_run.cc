// A test-only program: the run as the program's main runs it, interrupted as Ctrl-C would
// interrupt it, by SIGINT just before the chosen write to a file.
//
//   interrupted_run WRITE OUTPUT ARCHIVE PACKET...
#include <signal.h>

#include <cstdlib>

#include "driver/run_mover.h"
#include "platform/faults.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  const auto write = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
  platform::faults::beforeNth(platform::FaultPoint::write, write, [] { ::raise(SIGINT); });
  // The run sees the program name and the arguments after the write's number.
  argv[1] = argv[0];
  platform::exitProcess(ferrow::runMover(argc - 1, argv + 1));
}
