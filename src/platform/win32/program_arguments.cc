#include "platform/program_arguments.h"

#include <cstddef>

#include "platform/win32/host_text.h"

namespace platform {
namespace {

// A command line has at most 32767 UTF-16 units, terminator included; each takes at most 3 bytes
// of UTF-8 (a pair 4 for its two), and every argument needs at least one unit of the line.
constexpr std::size_t kMaxCommandLine = 32767;
constexpr std::size_t kMaxArguments = kMaxCommandLine;
constexpr std::size_t kMaxTextBytes = 3 * kMaxCommandLine + kMaxArguments;

char text[kMaxTextBytes];
char* pointers[kMaxArguments + 1];

}  // namespace

bool programArguments(int argc, wchar_t** wide, char**& narrow) {
  narrow = pointers;
  if (argc < 0 || static_cast<std::size_t>(argc) > kMaxArguments) return false;
  std::size_t used = 0;
  for (int i = 0; i < argc; ++i) {
    if (!encodeProgramText(wide[i], text + used, kMaxTextBytes - used)) return false;
    pointers[i] = text + used;
    while (text[used] != '\0') ++used;
    ++used;
  }
  pointers[argc] = nullptr;
  return true;
}

}  // namespace platform
