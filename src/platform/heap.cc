#include "platform/heap.h"

#include <cerrno>
#include <cstdlib>

#include "platform/faults.h"

namespace platform {

void* allocate(std::size_t bytes) {
  if (faults::check(FaultPoint::allocate) != 0) return nullptr;
  // malloc(0) may return null on success; ask for one byte so null always means exhaustion.
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void release(void* block) { std::free(block); }

}  // namespace platform
