/*
 * Compares DOS names and finds where a path's last component starts, keeping no state.
 */
#include "platform/dos_name.h"

namespace platform {

bool sameFoldedName(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (upperAscii(*a) != upperAscii(*b)) return false;
  }
  // At least one name has ended, so "AB" and "ABC" differ here.
  return *a == *b;
}

std::size_t directoryPartLength(const char* path) {
  std::size_t length = 0;
  for (std::size_t i = 0; path[i] != '\0'; ++i) {
    // The last match wins: "C:A\B" gives 2, then 4.
    if (isDosSeparator(path[i]) || (i == 1 && path[i] == ':')) length = i + 1;
  }
  return length;
}

bool namesNoEntry(const std::string& name) { return name.empty() || name == "." || name == ".."; }

}  // namespace platform
