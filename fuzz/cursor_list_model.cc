/*
 * Works out on a plain vector what a list operation must return and what elements, cursor and
 * sorted flag it must leave. Steps go through stepTo and insertions through insertAt, which leaves
 * the cursor and the flag to its callers. The flag also picks how a search runs: a scan for a
 * match while it is false, a cut position in the order while it is true. mismatch then sets the
 * whole state against a real list.
 */
#include "fuzz/cursor_list_model.h"

#include <algorithm>
#include <cstring>

namespace ferrow::fuzzing {

// After the early return maxCount_ is 0, so full() holds from the start and insertions are
// refused.
ListModel::ListModel(std::size_t elementSize, unsigned maxCount, Refusals refusals)
    : refusals_(refusals) {
  // An oversized element leaves every field of the list cleared.
  if (elementSize > CursorList::kMaxElementSize) return;
  elementSize_ = elementSize;
  maxCount_ = maxCount;
  sorted_ = true;
}

ListModel ListModel::fromArray(std::size_t elementSize, std::vector<Element> elements) {
  ListModel model(elementSize, 65535);
  model.elements_ = std::move(elements);
  // The array may come in any order, so a search must not stop early on it.
  model.sorted_ = false;
  return model;
}

// The list's element goes first and the key second, as the compare function may tell its arguments
// apart. Callers make sure that compare_ is set.
int ListModel::compareElements(const Element& listElement, const Element& other) const {
  return compare_(listElement.c_str(), other.c_str());
}

void ListModel::stableSort() {
  std::stable_sort(elements_.begin(), elements_.end(), [this](const Element& a, const Element& b) {
    return compareElements(a, b) < 0;
  });
  // Positions change in a sort, so the cursor is dropped. Setting sorted_ is left to the caller.
  cursor_ = 0;
}

void ListModel::setOrder(CompareFunction compare) {
  compare_ = compare;
  sorted_ = false;
}

// A position out of range clears the cursor here, whereas fetchAt and storeAt leave it alone.
Result ListModel::seek(std::size_t position) {
  if (position == 0 || position > elements_.size()) {
    cursor_ = 0;
    return std::nullopt;
  }
  cursor_ = position;
  return at(position);
}

// Stepping off either end clears the cursor, but a refused copy leaves it in place, so the same
// step can be tried again.
Result ListModel::stepTo(std::size_t target, bool copied) {
  if (target == 0 || target > elements_.size()) {
    cursor_ = 0;
    return std::nullopt;
  }
  if (copied && refuses(refusals_.fetch, at(target).value())) return std::nullopt;
  cursor_ = target;
  return at(target);
}

Result ListModel::next(bool copied) { return stepTo(cursor_ + 1, copied); }

// With no current element, prev starts at the last one, as next starts at the first. From position
// 1 the target is 0, which clears the cursor.
Result ListModel::prev(bool copied) {
  return stepTo(cursor_ == 0 ? elements_.size() : cursor_ - 1, copied);
}

Result ListModel::fetchAt(std::size_t position) {
  if (position > elements_.size() || (position == 0 && cursor_ == 0)) return std::nullopt;
  const std::size_t target = position != 0 ? position : cursor_;
  // A refused copy puts the cursor back where it was.
  if (refuses(refusals_.fetch, elements_[target - 1])) return std::nullopt;
  cursor_ = target;
  return at(cursor_);
}

Result ListModel::storeAt(const Element& data, std::size_t position) {
  if (position > elements_.size() || (position == 0 && cursor_ == 0)) return std::nullopt;
  const std::size_t target = position != 0 ? position : cursor_;
  // The refusal depends on the element being overwritten, not on the new data, and comes before
  // the cursor moves.
  if (refuses(refusals_.store, elements_[target - 1])) return std::nullopt;
  cursor_ = target;
  Element& element = elements_[cursor_ - 1];
  if (elementSize_ != 0) {
    element = data;
  } else {
    // Storing "abcdef" over "xyz" leaves "abc"; storing "a" leaves "a", and later stores are then
    // held to one character.
    element = data.substr(0, std::min(data.size(), element.size()));
  }
  sorted_ = false;
  return element;
}

Result ListModel::takeCurrent(bool released) {
  if (cursor_ == 0) return std::nullopt;
  if (released && refuses(refusals_.release, elements_[cursor_ - 1])) return std::nullopt;
  Element taken = elements_[cursor_ - 1];
  elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(cursor_ - 1));
  // The cursor falls back to the element before, so next gives the one after the gap: taking B
  // from A, B, C leaves the cursor on A. Taking the first leaves 0.
  --cursor_;
  return taken;
}

Result ListModel::takeFront(bool released) {
  if (elements_.empty()) return std::nullopt;
  if (released && refuses(refusals_.release, elements_.front())) return std::nullopt;
  Element taken = elements_.front();
  elements_.erase(elements_.begin());
  // The cursor stays on its element, whose position drops by one; if that was the front itself, it
  // becomes 0.
  if (cursor_ != 0) --cursor_;
  return taken;
}

Result ListModel::findFirst(const Element& key) {
  if (compare_ == nullptr) return std::nullopt;
  if (!sorted_) {
    for (std::size_t i = 0; i < elements_.size(); ++i) {
      if (compareElements(elements_[i], key) == 0) {
        cursor_ = i + 1;
        return elements_[i];
      }
    }
    cursor_ = 0;
    return std::nullopt;
  }
  std::size_t less = 0;
  while (less < elements_.size() && compareElements(elements_[less], key) < 0) ++less;
  if (less < elements_.size() && compareElements(elements_[less], key) == 0) {
    cursor_ = less + 1;
    return elements_[less];
  }
  // A miss leaves the cursor on the last smaller element, where insertAfter would put the key in
  // its place: for 25 in 10, 20, 30 the cursor is 2.
  cursor_ = less;
  return std::nullopt;
}

Result ListModel::findLast(const Element& key) {
  if (compare_ == nullptr) return std::nullopt;
  if (!sorted_) {
    for (std::size_t i = elements_.size(); i > 0; --i) {
      if (compareElements(elements_[i - 1], key) == 0) {
        cursor_ = i;
        return elements_[i - 1];
      }
    }
    cursor_ = 0;
    return std::nullopt;
  }
  std::size_t notGreater = 0;
  while (notGreater < elements_.size() && compareElements(elements_[notGreater], key) <= 0) {
    ++notGreater;
  }
  // For 20 in 10, 20, 20, 30 the count is 3, the last match. On a miss it equals the count
  // findFirst stops at.
  cursor_ = notGreater;
  if (notGreater > 0 && compareElements(elements_[notGreater - 1], key) == 0) {
    return elements_[notGreater - 1];
  }
  return std::nullopt;
}

Result ListModel::findNext(const Element& key) {
  if (compare_ == nullptr) return std::nullopt;
  for (Result element = next(false); element; element = next(false)) {
    if (compareElements(*element, key) == 0) return element;
    // Equal elements are adjacent in a sorted list, so the first that differs ends the search. The
    // cursor stays on that element; an unsorted search runs off the end and clears it.
    if (sorted_) return std::nullopt;
  }
  return std::nullopt;
}

Result ListModel::findPrev(const Element& key) {
  if (compare_ == nullptr) return std::nullopt;
  for (Result element = prev(false); element; element = prev(false)) {
    if (compareElements(*element, key) == 0) return element;
    if (sorted_) return std::nullopt;
  }
  return std::nullopt;
}

Result ListModel::insertAt(std::size_t index, const Element& data) {
  elements_.insert(elements_.begin() + static_cast<std::ptrdiff_t>(index), data);
  return data;
}

Result ListModel::insertAfter(const Element& data, bool allocationFails) {
  if (full() || allocationFails) return std::nullopt;
  // The 1-based cursor serves as the 0-based index just behind the current element; 0 inserts at
  // the front.
  insertAt(cursor_, data);
  ++cursor_;
  sorted_ = false;
  return data;
}

Result ListModel::insertSorted(const Element& data, bool allocationFails) {
  if (full() || compare_ == nullptr || allocationFails) return std::nullopt;
  // This comes after the refusals, so a failed insertion does not reorder the list.
  if (!sorted_) stableSort();
  std::size_t notGreater = 0;
  while (notGreater < elements_.size() && compareElements(elements_[notGreater], data) <= 0) {
    ++notGreater;
  }
  // New data goes behind its equals: 20 into 10, 20, 20, 30 gets index 3 and the cursor becomes 4.
  insertAt(notGreater, data);
  cursor_ = notGreater + 1;
  sorted_ = true;
  return data;
}

Result ListModel::pushFront(const Element& data, bool allocationFails) {
  if (full() || allocationFails) return std::nullopt;
  insertAt(0, data);
  if (cursor_ != 0) ++cursor_;
  sorted_ = false;
  return data;
}

Result ListModel::pushBack(const Element& data, bool allocationFails) {
  if (full() || allocationFails) return std::nullopt;
  insertAt(elements_.size(), data);
  sorted_ = false;
  return data;
}

Result ListModel::peekFront(bool copied) const {
  if (elements_.empty()) return std::nullopt;
  if (copied && refuses(refusals_.fetch, elements_.front())) return std::nullopt;
  return elements_.front();
}

bool ListModel::sort(CompareFunction compare) {
  // An empty, sorted list without a compare function succeeds here too. A different function falls
  // through and sorts again.
  if (sorted_ && (compare == nullptr || compare == compare_)) {
    cursor_ = 0;
    return true;
  }
  if (!sorted_ && compare_ == nullptr && compare == nullptr) return false;
  if (compare != nullptr) compare_ = compare;
  stableSort();
  sorted_ = true;
  return true;
}

bool ListModel::clear() {
  // A refused release stops the emptying at that element; it and those after it stay.
  while (takeFront(true)) {
  }
  // The flag is left as it was, since removing from the front does not disturb the order of the
  // rest.
  if (!elements_.empty()) return false;
  sorted_ = true;
  return true;
}

bool ListModel::arrayFits() const {
  // String elements have size 0, so their product is 0 and they never fit, like an empty list.
  const std::size_t bytes = elements_.size() * elementSize_;
  return bytes != 0 && bytes <= CursorList::kMaxSnapshotBytes;
}

const char* ListModel::mismatch(const CursorList& list) const {
  if (const char* broken = list.brokenInvariant()) return broken;
  // The count is compared before the walk below, which indexes elements_ without a bounds check.
  if (list.count() != elements_.size()) return "count differs from the model's";
  if (list.cursorIndex() != cursor_) return "cursorIndex differs from the model's";
  if (list.sorted() != sorted_) return "the sorted flag differs from the model's";
  if (list.compare() != compare_) return "the compare function differs from the model's";
  if (list.maxCount() != maxCount_) return "maxCount differs from the model's";
  if (list.elementSize() != elementSize_) return "elementSize differs from the model's";
  std::size_t i = 0;
  for (ListNode* node = list.head(); node != nullptr; node = node->nextLink, ++i) {
    void* element = CursorList::elementOf(node);
    if (CursorList::nodeOf(element) != node) return "nodeOf does not undo elementOf";
    const Element& expected = elements_[i];
    if (elementSize_ != 0) {
      // Fixed-size elements may contain NUL bytes, so all elementSize_ bytes are compared; the
      // model's element must hold that many.
      if (std::memcmp(element, expected.data(), elementSize_) != 0) return "an element differs";
    } else if (expected != static_cast<const char*>(element)) {
      return "a string element differs";
    }
  }
  return nullptr;
}

}  // namespace ferrow::fuzzing
