// Finding elements equal to a key: by halves while the list is known to be in order, where equal
// elements stand together, and by scanning otherwise. Every move goes through seek, next and
// prev, so the searches take whatever route those take.
#include <cstdint>

#include "list/cursor_list.h"

namespace ferrow {

void* CursorList::findFirst(const void* key) {
  if (key == nullptr || compare_ == nullptr) return nullptr;
  if (sorted_ == 0) {
    seek(0);
    for (void* element = next(nullptr); element != nullptr; element = next(nullptr)) {
      if (compare_(element, key) == 0) return element;
    }
    return nullptr;
  }

  // 32-bit bounds: with 65535 elements lo + hi and hi + 1 do not fit 16 bits.
  std::int32_t lo = 1;
  std::int32_t hi = count_;
  while (lo <= hi) {
    const std::int32_t mid = (lo + hi) / 2;
    if (compare_(seek(static_cast<std::uint16_t>(mid)), key) < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  // hi is the last element less than the key (0: none); an equal one can only follow it.
  if (hi < count_) {
    void* element = seek(static_cast<std::uint16_t>(hi + 1));
    if (compare_(element, key) == 0) return element;
  }
  seek(static_cast<std::uint16_t>(hi));
  return nullptr;
}

void* CursorList::findLast(const void* key) {
  if (key == nullptr || compare_ == nullptr) return nullptr;
  if (sorted_ == 0) {
    seek(0);
    for (void* element = prev(nullptr); element != nullptr; element = prev(nullptr)) {
      if (compare_(element, key) == 0) return element;
    }
    return nullptr;
  }

  std::int32_t lo = 1;
  std::int32_t hi = count_;
  while (lo <= hi) {
    const std::int32_t mid = (lo + hi) / 2;
    if (compare_(seek(static_cast<std::uint16_t>(mid)), key) > 0) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  // hi is the last element less than or equal to the key (0: none); when it is not equal, the
  // cursor stays on it, where an equal element would be inserted after.
  void* element = seek(static_cast<std::uint16_t>(hi));
  if (element != nullptr && compare_(element, key) == 0) return element;
  return nullptr;
}

void* CursorList::findNext(const void* key) {
  if (key == nullptr || compare_ == nullptr) return nullptr;
  for (void* element = next(nullptr); element != nullptr; element = next(nullptr)) {
    if (compare_(element, key) == 0) return element;
    // In order, equal elements stand together: an unequal neighbour ends the run.
    if (sorted_ != 0) return nullptr;
  }
  return nullptr;
}

void* CursorList::findPrev(const void* key) {
  if (key == nullptr || compare_ == nullptr) return nullptr;
  for (void* element = prev(nullptr); element != nullptr; element = prev(nullptr)) {
    if (compare_(element, key) == 0) return element;
    if (sorted_ != 0) return nullptr;
  }
  return nullptr;
}

}  // namespace ferrow
