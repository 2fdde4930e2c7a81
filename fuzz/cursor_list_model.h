// A plain model of one CursorList for the list fuzzer: the elements as byte strings in a vector,
// the cursor as a 1-based position, and the sorted flag, changed by each operation as
// list/cursor_list.h describes it. Each operation returns what the list must hand out (nullopt
// for null or 0); the fuzzer runs the list beside it and compares. A string list's element
// operations may refuse every element that starts with a chosen byte, as a derived list's can.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "list/compare.h"
#include "list/cursor_list.h"

namespace ferrow::fuzzing {

using Element = std::string;
using Result = std::optional<Element>;

// For each element operation of a string list, the first byte of the elements (for makeNode, of
// the data) it refuses; 0 refuses nothing.
struct Refusals {
  char make = 0;
  char store = 0;
  char fetch = 0;
  char release = 0;
};

class ListModel {
 public:
  // As the two-argument constructor leaves a list: `elementSize` 0 for string elements.
  ListModel(std::size_t elementSize, unsigned maxCount, Refusals refusals = {});
  // As construction from an array leaves a list that copied `elements` before its heap ran out.
  static ListModel fromArray(std::size_t elementSize, std::vector<Element> elements);

  void setOrder(CompareFunction compare);
  Result seek(std::size_t position);
  // `copied`: a buffer was given, so the element is fetched (and may be refused).
  Result next(bool copied);
  Result prev(bool copied);
  Result fetchAt(std::size_t position);
  // The element as stored: a string element never grows past its current length.
  Result storeAt(const Element& data, std::size_t position);
  // unlinkCurrent and (`released`) removeCurrent: the element taken from under the cursor.
  Result takeCurrent(bool released);
  // unlinkFront and (`released`) popFront.
  Result takeFront(bool released);
  Result findFirst(const Element& key);
  Result findNext(const Element& key);
  Result findLast(const Element& key);
  Result findPrev(const Element& key);
  // The node and data forms alike; `allocationFails` makes a copy of data fail for want of memory.
  // The caller passes false for the node forms, which allocate nothing.
  Result insertAfter(const Element& data, bool allocationFails);
  Result insertSorted(const Element& data, bool allocationFails);
  Result pushFront(const Element& data, bool allocationFails);
  Result pushBack(const Element& data, bool allocationFails);
  Result peekFront(bool copied) const;
  bool sort(CompareFunction compare);
  bool clear();
  // Whether a full list refuses another element before anything is allocated.
  bool full() const { return elements_.size() >= maxCount_; }
  // Whether makeNode refuses `data` before anything is allocated.
  bool makeRefuses(const Element& data) const { return refuses(refusals_.make, data); }
  // Whether toArray has anything to copy within the snapshot ceiling (then it allocates).
  bool arrayFits() const;

  // Null when `list` matches the model (and its invariants hold), else what differs.
  const char* mismatch(const CursorList& list) const;

  const std::vector<Element>& elements() const { return elements_; }
  std::size_t cursor() const { return cursor_; }
  std::size_t elementSize() const { return elementSize_; }
  CompareFunction compare() const { return compare_; }
  bool sorted() const { return sorted_; }

 private:
  int compareElements(const Element& listElement, const Element& other) const;
  static bool refuses(char first, const Element& element) {
    return first != 0 && !element.empty() && element[0] == first;
  }
  void stableSort();
  Result at(std::size_t position) const { return elements_[position - 1]; }
  Result insertAt(std::size_t index, const Element& data);
  // A move of the cursor onto `target` that copies the element out, undone when refused.
  Result stepTo(std::size_t target, bool copied);

  std::vector<Element> elements_;
  std::size_t cursor_ = 0;
  std::size_t elementSize_ = 0;
  unsigned maxCount_ = 0;
  bool sorted_ = false;
  CompareFunction compare_ = nullptr;
  Refusals refusals_;
};

}  // namespace ferrow::fuzzing
