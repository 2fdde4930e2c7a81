// Finding elements equal to a key: by halves while the list is known to be in order, where equal
// elements stand together, and by scanning otherwise. Every move goes through seek, next and
// prev, so the searches take whatever route those take.
#include <cstdint>

#include "list/cursor_list.h"

namespace ferrow {

std::uint16_t CursorList::lastPositionBelow(const void* key, bool orEqual) {
  // 32-bit bounds: with 65535 elements lo + hi and hi + 1 do not fit 16 bits.
  std::int32_t lo = 1;
  std::int32_t hi = count_;
  while (lo <= hi) {
    const std::int32_t mid = (lo + hi) / 2;
    const int order = compare_(seek(static_cast<std::uint16_t>(mid)), key);
    if (order < 0 || (orEqual && order == 0)) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return static_cast<std::uint16_t>(hi);
}

void* CursorList::stepToEqual(const void* key, void* (CursorList::*step)(void*)) {
  for (void* element = (this->*step)(nullptr); element != nullptr;
       element = (this->*step)(nullptr)) {
    if (compare_(element, key) == 0) return element;
    // In order, equal elements stand together: an unequal neighbour ends the run.
    if (sorted_ != 0) return nullptr;
  }
  return nullptr;
}

void* CursorList::findFirst(const void* key) {
  if (key == nullptr || compare_ == nullptr) return nullptr;
  if (sorted_ == 0) {
    seek(0);
    return stepToEqual(key, &CursorList::next);
  }
  // An equal element can only follow the last one less than the key.
  const std::uint16_t below = lastPositionBelow(key, false);
  if (below < count_) {
    void* element = seek(static_cast<std::uint16_t>(below + 1));
    if (compare_(element, key) == 0) return element;
  }
  seek(below);
  return nullptr;
}

void* CursorList::findLast(const void* key) {
  if (key == nullptr || compare_ == nullptr) return nullptr;
  if (sorted_ == 0) {
    seek(0);
    return stepToEqual(key, &CursorList::prev);
  }
  // The last element less than or equal to the key; when it is not equal, the cursor stays on
  // it, where an equal element would be inserted after.
  void* element = seek(lastPositionBelow(key, true));
  if (element != nullptr && compare_(element, key) == 0) return element;
  return nullptr;
}

void* CursorList::findNext(const void* key) {
  if (key == nullptr || compare_ == nullptr) return nullptr;
  return stepToEqual(key, &CursorList::next);
}

void* CursorList::findPrev(const void* key) {
  if (key == nullptr || compare_ == nullptr) return nullptr;
  return stepToEqual(key, &CursorList::prev);
}

}  // namespace ferrow
