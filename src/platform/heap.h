// Memory, one rule for the whole run: running out of it is a result, never an exception that
// leaves the call that met it. A packet that cannot have the memory it needs gets its line ("Cannot
// allocate memory", "out of memory"); a step that only saves time is skipped; every packet stays
// whole in one place.
//
// - The program's own blocks (list nodes and indexes, a stream's larger pieces, a long console
//   text) come from allocate(): null when memory is exhausted, and a test can make any chosen one
//   fail (FaultPoint::allocate).
// - The program's own objects made on the heap (a list, a copy's buffers and streams, the console
//   that holds a batch's lines) derive from HeapObject: `new T` takes allocate()'s memory and gives
//   null. Outside the hosts there is no other `new`, neither the throwing one nor std::nothrow.
// - Where a std container or string keeps what the run needs, every step that can make it grow
//   runs through tryToGrow(), whose false is the refusal or the shortcut forgone; a step within
//   the room reserved before it takes no memory and says so where it stands. In the POSIX host
//   the boundary is each host service as a whole (posix/allocation_failure.h); the Windows host's
//   few strings (a path widened, an open file's record) have main's last resort only.
// - main() catches a std::bad_alloc that broke the rule all the same, as the last resort
//   (driver/run_to_the_end.h): the run stops with its line and exit code 2, every packet still
//   whole in one place.
#pragma once

#include <cstddef>
#include <new>

namespace platform {

// A block of at least `bytes` bytes, or null when memory is exhausted (or a test made it fail).
void* allocate(std::size_t bytes);

// Frees a block from `allocate`; null is ignored.
void release(void* block);

// The base of the program's own heap objects: `new T` takes its memory from allocate(), and the
// new-expression gives null, constructing nothing, when memory is exhausted.
class HeapObject {
 public:
  static void* operator new(std::size_t bytes) noexcept { return allocate(bytes); }
  static void operator delete(void* block) noexcept { release(block); }
};

// Runs `grow`, a step that may make a std container or string take memory: true when it did, false
// when the memory was not there. The containers used on the run's road keep what they held when a
// step fails so.
template <typename Grow>
bool tryToGrow(Grow grow) noexcept {
  try {
    grow();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace platform
