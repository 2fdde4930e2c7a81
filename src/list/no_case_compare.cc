#include "list/no_case_compare.h"

#include "platform/dos_name.h"

namespace ferrow {
namespace {

// Only the letters a to z fold: a name's other bytes (code page 437 among them) keep their value.
unsigned fold(unsigned char byte) {
  return static_cast<unsigned char>(platform::upperAscii(static_cast<char>(byte)));
}

}  // namespace

std::int16_t compareNoCase(const void* first, const void* second) {
  const auto* a = static_cast<const unsigned char*>(first);
  const auto* b = static_cast<const unsigned char*>(second);
  for (;; ++a, ++b) {
    const unsigned left = fold(*a);
    const unsigned right = fold(*b);
    // Both are bytes, so the difference lies in -255..255.
    if (left != right) {
      return static_cast<std::int16_t>(static_cast<int>(left) - static_cast<int>(right));
    }
    if (left == 0) return 0;
  }
}

}  // namespace ferrow
