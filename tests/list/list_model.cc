/*
 * Predicts list operations on a plain vector of byte strings. A public operation first checks its
 * arguments, returning an empty Outcome when it refuses, then passes to a few shared steps that
 * search, link, erase or move the cursor. Those steps also log the compare calls and element calls
 * they imply, so the order of the checks and probes is part of the prediction. The cursor, the
 * sorted flag and the ordering carry over from one operation to the next, while the logs grow
 * until the caller clears them.
 */
#include "tests/list/list_model.h"

#include <algorithm>
#include <utility>

#include "list/no_case_compare.h"

namespace ferrow::list_testing {
namespace {

// The limits list/cursor_list.h states; the interpreter holds them to the list's own constants.
constexpr std::size_t kMaxElementSize = 65514;
constexpr std::size_t kMaxSnapshotBytes = 65520;
constexpr std::uint16_t kArrayListMaxCount = 65535;

// A refusal byte of 0 matches nothing, and an empty string matches no refusal, because c_str()
// then yields the terminator.
bool startsWith(const std::string& text, char first) {
  return first != 0 && text.c_str()[0] == first;
}

}  // namespace

std::int16_t modelCompare(int order, bool fixedSize, const std::string& listElement,
                          const std::string& other) {
  if (fixedSize) {
    // The casts keep bytes above 127 in unsigned order: 0x80 against 0x7f gives 1. Differences
    // stay within -255 to 255, so the narrowing loses nothing. Both strings need at least one
    // byte.
    const int ascending =
        static_cast<unsigned char>(listElement[0]) - static_cast<unsigned char>(other[0]);
    return static_cast<std::int16_t>(order == 2 ? -ascending : ascending);
  }
  if (order == 2) {
    // Lengths stop at the first null byte, so bytes stored after one do not count. "ab" and "xy"
    // compare equal here.
    const std::size_t a = std::char_traits<char>::length(listElement.c_str());
    const std::size_t b = std::char_traits<char>::length(other.c_str());
    return static_cast<std::int16_t>(a < b ? -1 : (a > b ? 1 : 0));
  }
  return compareNoCase(listElement.c_str(), other.c_str());
}

ListModel::ListModel(std::size_t size, std::uint16_t capacity, RefusedFirstBytes refusals)
    : refuse(refusals) {
  // An oversized element leaves every field of the list cleared: it refuses every insertion.
  if (size > kMaxElementSize) {
    // maxCount keeps its default of 0, so full() holds even with no elements. elementSize stays 0
    // too, so fixedSize() is false whatever size was asked for.
    sorted = false;
    return;
  }
  elementSize = size;
  maxCount = capacity;
}

ListModel ListModel::fromArray(std::size_t size, bool usable, std::vector<Element> copied) {
  // One byte over the limit steers the constructor into its refusing branch; what was copied is
  // dropped.
  if (!usable) return ListModel(kMaxElementSize + 1, 0);
  ListModel model(size, kArrayListMaxCount);
  model.elements = std::move(copied);
  // The array may come in any order, and no ordering is set yet, so sort(0) is refused until one
  // is given.
  model.sorted = false;
  return model;
}

std::int16_t ListModel::compare(const std::string& listElement, const std::string& other) {
  compares.push_back({order, listElement, other});
  return modelCompare(order, fixedSize(), listElement, other);
}

bool ListModel::accepts(const std::optional<std::string>& data) const {
  return !full() && (fixedSize() || data.has_value());
}

std::optional<std::string> ListModel::newElement(const std::optional<std::string>& data) {
  // Null data for a fixed-size element stands for elementSize zero bytes and counts no make call.
  if (fixedSize()) return data ? *data : std::string(elementSize, '\0');
  if (!data) return std::nullopt;
  // Counted before the refusal test, since a refused call is still a call. The fetch, release and
  // store counters follow the same rule.
  ++calls.make;
  if (refusesToMake(*data)) return std::nullopt;
  return *data;
}

bool ListModel::refusesToMake(const std::string& data) const {
  return startsWith(data, refuse.make);
}

bool ListModel::fetch(const std::string& element) {
  if (fixedSize()) return true;
  ++calls.fetch;
  return !startsWith(element, refuse.fetch);
}

bool ListModel::release(const std::string& element) {
  if (fixedSize()) return true;
  ++calls.release;
  return !startsWith(element, refuse.release);
}

Outcome ListModel::found(std::size_t position) const {
  Outcome o;
  o.given = true;
  o.at = position;
  return o;
}

// Takes positions 1 to count() + 1 and leaves the cursor and sorted flag alone, so callers adjust
// both. A null node marks an element made from data, whose node is learnt from the result.
Outcome ListModel::insertAt(std::size_t position, Element element) {
  Outcome o = found(position);
  o.newNode = element.node == nullptr;
  elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(position - 1), std::move(element));
  return o;
}

std::optional<ListModel::Element> ListModel::takeData(const std::optional<std::string>& data) {
  if (!accepts(data)) return std::nullopt;
  std::optional<std::string> element = newElement(data);
  if (!element) return std::nullopt;
  return Element{*element, nullptr};
}

std::optional<ListModel::Element> ListModel::takeLoose(std::optional<std::size_t> loose) {
  // Checked before the erase, so a refused node stays with the caller. A successful take shifts
  // the indexes of later loose nodes down by one.
  if (!loose || full()) return std::nullopt;
  Element element = looseNodes[*loose];
  looseNodes.erase(looseNodes.begin() + static_cast<std::ptrdiff_t>(*loose));
  return element;
}

Outcome ListModel::seek(std::size_t position) {
  if (position == 0 || position > count()) {
    cursor = 0;
    return {};
  }
  cursor = position;
  return found(position);
}

Outcome ListModel::stepTo(std::size_t to, bool buffer) {
  if (to == 0 || to > count()) {
    cursor = 0;
    return {};
  }
  Outcome o = found(to);
  if (buffer) {
    if (!fetch(elements[to - 1].bytes)) return {};
    o.copied = elements[to - 1].bytes;
  }
  cursor = to;
  return o;
}

Outcome ListModel::next(bool buffer) { return stepTo(cursor + 1, buffer); }

// Without a cursor, prev starts at the tail; from the head it asks for position 0, which clears
// the cursor. On three elements repeated calls visit 3, 2, 1, then none.
Outcome ListModel::prev(bool buffer) { return stepTo(cursor == 0 ? count() : cursor - 1, buffer); }

Outcome ListModel::fetchAt(bool buffer, std::size_t position) {
  // Unlike seek, a position past the tail leaves the cursor where it was. Position 0 means the
  // element under the cursor.
  if (!buffer || position > count() || (position == 0 && cursor == 0)) return {};
  const std::size_t target = position != 0 ? position : cursor;
  const std::string& element = elements[target - 1].bytes;
  // A refused copy puts the cursor back where it was.
  if (!fetch(element)) return {};
  cursor = target;
  Outcome o;
  o.given = true;
  o.copied = element;
  return o;
}

Outcome ListModel::storeAt(const std::optional<std::string>& data, std::size_t position) {
  if (!data || position > count() || (position == 0 && cursor == 0)) return {};
  const std::size_t target = position != 0 ? position : cursor;
  std::string& element = elements[target - 1].bytes;
  if (fixedSize()) {
    element = *data;
  } else {
    ++calls.store;
    // The refusal looks at the element already stored, not at the new data.
    if (startsWith(element, refuse.store)) return {};
    // The string never grows past its current length.
    element = data->substr(0, std::min(data->size(), element.size()));
  }
  cursor = target;
  sorted = false;
  Outcome o;
  o.given = true;
  return o;
}

void ListModel::eraseAt(std::size_t position) {
  elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(position - 1));
  // With the cursor on 3, erasing 2 moves it to 2, still the same element; erasing 3 also gives 2,
  // now the one before; erasing 4 leaves it on 3.
  if (cursor >= position) --cursor;
}

Outcome ListModel::unlinkAt(std::size_t position) {
  Outcome o;
  o.given = true;
  o.node = elements[position - 1].node;
  o.copied = elements[position - 1].bytes;
  // The element must reach looseNodes before eraseAt destroys it in the vector.
  looseNodes.push_back(elements[position - 1]);
  eraseAt(position);
  return o;
}

Outcome ListModel::releaseAt(std::size_t position, bool buffer) {
  const std::string element = elements[position - 1].bytes;
  // A refused release returns before anything changes: the element, the cursor and the sorted flag
  // stay.
  if (!release(element)) return {};
  Outcome o;
  o.given = true;
  if (buffer) o.copied = element;
  eraseAt(position);
  return o;
}

Outcome ListModel::unlinkCurrent() {
  if (cursor == 0) return {};
  return unlinkAt(cursor);
}

Outcome ListModel::removeCurrent(bool buffer) {
  if (cursor == 0) return {};
  return releaseAt(cursor, buffer);
}

Outcome ListModel::linkAfterCursor(std::optional<Element> element) {
  if (!element) return {};
  // With no cursor this links at the head. The cursor then moves onto the new element, so repeated
  // insertions follow one another in call order.
  const Outcome o = insertAt(cursor + 1, std::move(*element));
  ++cursor;
  sorted = false;
  return o;
}

Outcome ListModel::insertAfter(const std::optional<std::string>& data) {
  return linkAfterCursor(takeData(data));
}

Outcome ListModel::insertAfterNode(std::optional<std::size_t> loose) {
  return linkAfterCursor(takeLoose(loose));
}

std::size_t ListModel::countBelow(const std::vector<Element>& in, const std::string& key,
                                  bool orEqual) {
  std::size_t lo = 1;
  std::size_t hi = in.size();
  // `in` must already be in order. Elements before lo count as below the key and those after hi do
  // not, so the loop ends with hi as the count. For 1, 2, 2, 3 and key 2 it probes positions 2, 1
  // and returns 1; with orEqual it probes 2, 3, 4 and returns 3. An empty vector gives 0 without a
  // compare. Changing how mid rounds would change the predicted compare calls.
  while (lo <= hi) {
    const std::size_t mid = (lo + hi) / 2;
    const int side = compare(in[mid - 1].bytes, key);
    if (side < 0 || (orEqual && side == 0)) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return hi;
}

void ListModel::sortAll() {
  // Every element in turn from the front, placed after those less than or equal to it.
  std::vector<Element> ordered;
  for (Element& element : elements) {
    // Going after equals keeps the sort stable: by length, "bb", "a", "cc" becomes "a", "bb",
    // "cc".
    const std::size_t below = countBelow(ordered, element.bytes, true);
    ordered.insert(ordered.begin() + static_cast<std::ptrdiff_t>(below), std::move(element));
  }
  elements = std::move(ordered);
  cursor = 0;
  sorted = true;
}

Outcome ListModel::placeSorted(Element element) {
  // The search by halves needs an ordered list, so the sort and its compares come first. The new
  // element then goes after its equals.
  if (!sorted) sortAll();
  const std::size_t below = countBelow(elements, element.bytes, true);
  const Outcome o = insertAt(below + 1, std::move(element));
  cursor = below + 1;
  sorted = true;
  return o;
}

Outcome ListModel::insertSorted(const std::optional<std::string>& data) {
  if (!data || full() || order == 0) return {};
  // The element is made before any sorting, so a refusal here leaves an unsorted list in its old
  // order with no compares logged.
  std::optional<std::string> element = newElement(data);
  if (!element) return {};
  return placeSorted({*element, nullptr});
}

Outcome ListModel::insertSortedNode(std::optional<std::size_t> loose) {
  // Tested before takeLoose, which would otherwise remove the node from looseNodes although the
  // insertion is refused.
  if (order == 0) return {};
  std::optional<Element> element = takeLoose(loose);
  if (!element) return {};
  return placeSorted(*element);
}

Outcome ListModel::sort(int given) {
  Outcome o;
  o.given = true;
  // A list already in the wanted order makes no compares but still loses its cursor. A given order
  // of 0 means the one in force.
  if (sorted && (given == 0 || given == order)) {
    cursor = 0;
    return o;
  }
  if (!sorted && order == 0 && given == 0) return {};
  if (given != 0) order = given;
  sortAll();
  return o;
}

void ListModel::setOrder(int given) {
  order = given;
  // Cleared even when the same ordering is given again, so the next sort or sorted insertion
  // reorders the list.
  sorted = false;
}

Outcome ListModel::popFront(bool buffer) {
  if (elements.empty()) return {};
  return releaseAt(1, buffer);
}

Outcome ListModel::unlinkFront() {
  if (elements.empty()) return {};
  return unlinkAt(1);
}

Outcome ListModel::clear() {
  // A refused release stops the emptying at that element; it and those after it stay.
  while (!elements.empty() && popFront(false).given) {
  }
  if (!elements.empty()) return {};
  // The cursor needs no reset, since each pop from the front has stepped it down to 0 by now. The
  // ordering stays in force.
  sorted = true;
  Outcome o;
  o.given = true;
  return o;
}

Outcome ListModel::findFirst(const std::optional<std::string>& key) {
  if (!key || order == 0) return {};
  if (!sorted) {
    for (cursor = 1; cursor <= count(); ++cursor) {
      if (compare(elements[cursor - 1].bytes, *key) == 0) return found(cursor);
    }
    // The scan uses the cursor itself as its counter and runs out at count() + 1, which is no
    // valid position.
    cursor = 0;
    return {};
  }
  const std::size_t below = countBelow(elements, *key, false);
  // countBelow does not tell whether the next element equals the key, so one more compare decides
  // it.
  if (below < count() && compare(elements[below].bytes, *key) == 0) {
    cursor = below + 1;
    return found(cursor);
  }
  // A miss leaves the cursor on the last smaller element, so insertAfter would put the key in its
  // place. With lengths 1 and 3 and a key of length 2, the cursor is 1.
  cursor = below;
  return {};
}

Outcome ListModel::findLast(const std::optional<std::string>& key) {
  if (!key || order == 0) return {};
  if (!sorted) {
    for (cursor = count(); cursor >= 1; --cursor) {
      if (compare(elements[cursor - 1].bytes, *key) == 0) return found(cursor);
    }
    return {};
  }
  cursor = countBelow(elements, *key, true);
  if (cursor != 0 && compare(elements[cursor - 1].bytes, *key) == 0) return found(cursor);
  return {};
}

Outcome ListModel::stepToEqual(const std::string& key, bool forward) {
  // The search starts beside the cursor, or from an end of the list without one. Passing no buffer
  // keeps fetch calls out of the prediction. When a sorted list stops it, the cursor stays on the
  // differing neighbour; running off the end clears it.
  while ((forward ? next(false) : prev(false)).given) {
    if (compare(elements[cursor - 1].bytes, key) == 0) return found(cursor);
    if (sorted) return {};
  }
  return {};
}

Outcome ListModel::findNext(const std::optional<std::string>& key) {
  if (!key || order == 0) return {};
  return stepToEqual(*key, true);
}

Outcome ListModel::findPrev(const std::optional<std::string>& key) {
  if (!key || order == 0) return {};
  return stepToEqual(*key, false);
}

Outcome ListModel::linkAtFront(std::optional<Element> element) {
  if (!element) return {};
  // Positions shift by one, so this keeps the cursor on the same element. Linking at the back
  // needs no such step.
  if (cursor != 0) ++cursor;
  sorted = false;
  return insertAt(1, std::move(*element));
}

Outcome ListModel::linkAtBack(std::optional<Element> element) {
  if (!element) return {};
  sorted = false;
  return insertAt(count() + 1, std::move(*element));
}

Outcome ListModel::pushFront(const std::optional<std::string>& data) {
  return linkAtFront(takeData(data));
}

Outcome ListModel::pushBack(const std::optional<std::string>& data) {
  return linkAtBack(takeData(data));
}

Outcome ListModel::pushFrontNode(std::optional<std::size_t> loose) {
  return linkAtFront(takeLoose(loose));
}

Outcome ListModel::pushBackNode(std::optional<std::size_t> loose) {
  return linkAtBack(takeLoose(loose));
}

Outcome ListModel::peekFront(bool buffer) {
  if (elements.empty()) return {};
  Outcome o = found(1);
  if (buffer) {
    if (!fetch(elements.front().bytes)) return {};
    o.copied = elements.front().bytes;
  }
  return o;
}

Outcome ListModel::toArray() {
  const std::size_t bytes = count() * elementSize;
  // A string list has elementSize 0 and is refused here, as is an empty list. With 16-byte
  // elements, 4095 still fit and 4096 do not.
  if (bytes == 0 || bytes > kMaxSnapshotBytes) return {};
  Outcome o;
  o.given = true;
  o.copied.emplace();
  for (const Element& element : elements) *o.copied += element.bytes;
  return o;
}

// An empty list succeeds, unlike in toArray, as the null entry alone takes two bytes. The largest
// count that passes is 32759, which needs exactly 65520 bytes.
Outcome ListModel::toPointerArray() {
  // Two bytes an entry and one for the null entry, whatever a pointer takes on the host.
  if (2 * (count() + 1) > kMaxSnapshotBytes) return {};
  Outcome o;
  o.given = true;
  return o;
}

}  // namespace ferrow::list_testing
