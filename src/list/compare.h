// The ordering of a CursorList: negative, zero or positive as the first element sorts before,
// equal to, or after the second. The list passes its own element first, the new one or the key
// second.
#pragma once

#include <cstdint>

namespace ferrow {

using CompareFunction = std::int16_t (*)(const void* listElement, const void* other);

}  // namespace ferrow
