// A test-only program that is hit by a signal while it holds a copy's hidden temporary, as a run
// is in the middle of a copy:
//
//   signal_demo <destination> <copies before> <signal>
//
// It first makes and discards <copies before> copies of <destination> (a DOS path), then starts one
// more and raises <signal> at itself. A signal the program was started with ignored must leave it
// running: it then discards the copy and exits with 0. Any other ends it by that signal, with the
// temporary removed, however many copies came before.
#include <csignal>
#include <cstdlib>

#include "platform/binary_stream.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const char* destination = argv[1];
  const long copiesBefore = std::strtol(argv[2], nullptr, 10);
  const int signal = static_cast<int>(std::strtol(argv[3], nullptr, 10));
  for (long i = 0; i < copiesBefore; ++i) {
    platform::BinaryStream copy;
    if (!copy.openForWritingNew(destination)) return 3;
    copy.write("copy", 4);
    copy.discard();
  }
  platform::BinaryStream copy;
  if (!copy.openForWritingNew(destination)) return 4;
  copy.write("copy", 4);
  std::raise(signal);
  copy.discard();
  return 0;
}
