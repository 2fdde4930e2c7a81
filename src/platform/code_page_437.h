// Code page 437, the character set of the program's text: the glyph a DOS screen shows for each
// byte, as Unicode.
#pragma once

#include <cstddef>

namespace platform {

// Every glyph lies in the Basic Multilingual Plane, so its UTF-8 form takes at most 3 bytes.
constexpr std::size_t kCp437Utf8MaxBytes = 3;

// The code point of the glyph shown for `byte`. The control bytes show their screen glyphs (0x01 is
// U+263A, 0x1B is U+2190, 0x7F is U+2302); 0x00 shows as a space.
char32_t cp437CodePoint(unsigned char byte);

// Writes the UTF-8 form of the glyph shown for `byte` into `out`; returns its length (1 to 3).
std::size_t cp437ToUtf8(unsigned char byte, char (&out)[kCp437Utf8MaxBytes]);

}  // namespace platform
