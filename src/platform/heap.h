// Heap allocation that reports exhaustion by a null result, never by an exception.
#pragma once

#include <cstddef>

namespace platform {

// A block of at least `bytes` bytes, or null when memory is exhausted (or a test made it fail).
void* allocate(std::size_t bytes);

// Frees a block from `allocate`; null is ignored.
void release(void* block);

}  // namespace platform
