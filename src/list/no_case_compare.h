// Case-insensitive comparison of NUL-terminated strings: letters a to z count as A to Z, no other
// byte is folded; the result is the difference of the first differing (folded) bytes taken as
// unsigned values, 0 when equal.
#pragma once

#include <cstdint>

namespace ferrow {

std::int16_t compareNoCase(const void* first, const void* second);

}  // namespace ferrow
