// Texts as the program's lines show them, for the tests that compare those lines.
#pragma once

#include <string>

namespace ferrow::testing {

// `text` with the letters a to z upper-cased and every other byte as it is: a path or a name as
// the "Moving" and "Cannot move" lines show it.
inline std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace ferrow::testing
