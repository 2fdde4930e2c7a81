// The letters and separators of DOS text, the same on every host and in every layer. Only the
// letters a to z fold: DOS upper-cases no other byte, and folding more would make names such as
// "[1]" and "{1}" one file. Both '\' and '/' separate directories.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

constexpr bool isDosSeparator(char c) { return c == '\\' || c == '/'; }
constexpr bool isDosSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

constexpr bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// `c` with a to z made upper (lower) case; every other byte as it is.
constexpr char upperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when `a` and `b` are equal with a to z folded.
bool sameFoldedName(const char* a, const char* b);

// The length of the directory part of `path`: up to and with its last separator, or with the
// colon of a drive that no separator follows ("C:NAME"); 0 for a bare name. The last component
// starts there.
std::size_t directoryPartLength(const char* path);

// True for a last component that names no entry of its own: empty (the path ends in a
// separator), "." or "..".
bool namesNoEntry(const std::string& name);

}  // namespace platform
