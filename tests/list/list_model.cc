#include "tests/list/list_model.h"

#include <algorithm>
#include <utility>

#include "list/no_case_compare.h"

namespace ferrow::list_testing {
namespace {

constexpr std::size_t kMaxSnapshotBytes = 65520;

bool startsWith(const std::string& text, char first) {
  return first != 0 && text.c_str()[0] == first;
}

}  // namespace

std::int16_t modelCompare(int order, bool fixedSize, const std::string& listElement,
                          const std::string& other) {
  const int ascending =
      fixedSize ? static_cast<unsigned char>(listElement[0]) - static_cast<unsigned char>(other[0])
                : compareNoCase(listElement.c_str(), other.c_str());
  return static_cast<std::int16_t>(order == 2 ? -ascending : ascending);
}

ListModel::ListModel(std::uint16_t elementSize, std::uint16_t capacity,
                     unsigned failingAllocation)
    : maxCount(capacity), elementSize_(elementSize), failingAllocation_(failingAllocation) {}

void ListModel::constructFromArray(const std::vector<std::string>& array) {
  maxCount = 65535;
  sorted = false;
  for (const std::string& bytes : array) {
    if (!roomForOneMore() || !allocate()) break;
    elements.push_back({bytes, nullptr});
  }
}

std::int16_t ListModel::compare(const std::string& listElement, const std::string& other) {
  compares.push_back({order, listElement, other});
  return modelCompare(order, fixedSize(), listElement, other);
}

bool ListModel::allocate() { return ++allocations != failingAllocation_; }

bool ListModel::accepts(const std::optional<std::string>& data) const {
  return !full() && (fixedSize() || data.has_value());
}

bool ListModel::roomForOneMore() {
  if (count() < indexRoom) return true;
  if (!allocate()) return false;
  indexGrowths.push_back(allocations);
  indexRoom *= 2;
  return true;
}

std::optional<std::string> ListModel::newElement(const std::optional<std::string>& data) {
  if (fixedSize()) {
    if (!allocate()) return std::nullopt;
    return data ? *data : std::string(elementSize_, '\0');
  }
  if (!data) return std::nullopt;
  ++calls.make;
  if (startsWith(*data, refuse.make) || !allocate()) return std::nullopt;
  return *data;
}

bool ListModel::makeOwnNode(const std::string& data) { return newElement(data).has_value(); }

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

Prediction ListModel::found(std::size_t position) {
  Prediction p;
  p.value = 1;
  p.at = position;
  return p;
}

Prediction ListModel::insertAt(std::size_t position, Element element) {
  Prediction p = found(position);
  p.madeNode = element.node == nullptr;
  elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(position - 1),
                  std::move(element));
  return p;
}

std::optional<ListModel::Element> ListModel::takeData(const std::optional<std::string>& data) {
  if (!accepts(data) || !roomForOneMore()) return std::nullopt;
  std::optional<std::string> element = newElement(data);
  if (!element) return std::nullopt;
  return Element{*element, nullptr};
}

std::optional<ListModel::Element> ListModel::takeLoose(std::optional<std::size_t> loose) {
  if (!loose || full() || !roomForOneMore()) return std::nullopt;
  Element element = looseNodes[*loose];
  looseNodes.erase(looseNodes.begin() + static_cast<std::ptrdiff_t>(*loose));
  return element;
}

Prediction ListModel::seek(std::size_t position) {
  if (position == 0 || position > count()) {
    cursor = 0;
    return {};
  }
  cursor = position;
  return found(position);
}

Prediction ListModel::stepTo(std::size_t to, bool buffer) {
  if (to == 0 || to > count()) {
    cursor = 0;
    return {};
  }
  Prediction p = found(to);
  if (buffer) {
    if (!fetch(elements[to - 1].bytes)) return {};
    p.copied = elements[to - 1].bytes;
  }
  cursor = to;
  return p;
}

Prediction ListModel::next(bool buffer) { return stepTo(cursor + 1, buffer); }

Prediction ListModel::prev(bool buffer) {
  return stepTo(cursor == 0 ? count() : cursor - 1, buffer);
}

Prediction ListModel::fetchAt(bool buffer, std::size_t position) {
  if (!buffer || position > count() || (position == 0 && cursor == 0)) return {};
  const std::size_t before = cursor;
  if (position != 0) cursor = position;
  const std::string& element = elements[cursor - 1].bytes;
  if (!fetch(element)) {
    cursor = before;
    return {};
  }
  Prediction p;
  p.value = 1;
  p.copied = element;
  return p;
}

Prediction ListModel::storeAt(const std::optional<std::string>& data, std::size_t position) {
  if (!data || position > count() || (position == 0 && cursor == 0)) return {};
  const std::size_t before = cursor;
  if (position != 0) cursor = position;
  std::string& element = elements[cursor - 1].bytes;
  if (fixedSize()) {
    element = *data;
  } else {
    ++calls.store;
    if (startsWith(element, refuse.store)) {
      cursor = before;
      return {};
    }
    // The string never grows past its current length.
    element = data->substr(0, std::min(data->size(), element.size()));
  }
  sorted = false;
  Prediction p;
  p.value = 1;
  return p;
}

void ListModel::eraseAt(std::size_t position) {
  elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(position - 1));
  if (cursor >= position) --cursor;
}

Prediction ListModel::unlinkAt(std::size_t position) {
  Prediction p;
  p.value = 1;
  p.node = elements[position - 1].node;
  looseNodes.push_back(elements[position - 1]);
  eraseAt(position);
  return p;
}

Prediction ListModel::releaseAt(std::size_t position, bool buffer) {
  const std::string element = elements[position - 1].bytes;
  if (!release(element)) return {};
  Prediction p;
  p.value = 1;
  if (buffer) p.copied = element;
  eraseAt(position);
  return p;
}

Prediction ListModel::unlinkCurrent() {
  if (cursor == 0) return {};
  return unlinkAt(cursor);
}

Prediction ListModel::removeCurrent(bool buffer) {
  if (cursor == 0) return {};
  return releaseAt(cursor, buffer);
}

Prediction ListModel::linkAfterCursor(std::optional<Element> element) {
  if (!element) return {};
  const Prediction p = insertAt(cursor + 1, std::move(*element));
  ++cursor;
  sorted = false;
  return p;
}

Prediction ListModel::insertAfter(const std::optional<std::string>& data) {
  return linkAfterCursor(takeData(data));
}

Prediction ListModel::insertAfterNode(std::optional<std::size_t> loose) {
  return linkAfterCursor(takeLoose(loose));
}

std::size_t ListModel::countBelow(const std::vector<Element>& in, const std::string& key,
                                  bool orEqual) {
  std::size_t lo = 1;
  std::size_t hi = in.size();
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
  if (elements.empty()) {
    sorted = true;
    return;
  }
  // Every element in turn from the front, placed after those less than or equal to it.
  std::vector<Element> ordered;
  for (Element& element : elements) {
    const std::size_t below = countBelow(ordered, element.bytes, true);
    ordered.insert(ordered.begin() + static_cast<std::ptrdiff_t>(below), std::move(element));
  }
  elements = std::move(ordered);
  cursor = 0;
  sorted = true;
}

Prediction ListModel::placeSorted(Element element) {
  if (!sorted) sortAll();
  const std::size_t below = countBelow(elements, element.bytes, true);
  const Prediction p = insertAt(below + 1, std::move(element));
  cursor = below + 1;
  sorted = true;
  return p;
}

Prediction ListModel::insertSorted(const std::optional<std::string>& data) {
  if (!data || full() || order == 0 || !roomForOneMore()) return {};
  std::optional<std::string> element = newElement(data);
  if (!element) return {};
  return placeSorted({*element, nullptr});
}

Prediction ListModel::insertSortedNode(std::optional<std::size_t> loose) {
  if (order == 0) return {};
  std::optional<Element> element = takeLoose(loose);
  if (!element) return {};
  return placeSorted(*element);
}

Prediction ListModel::sort(int given) {
  Prediction p;
  p.value = 1;
  if (sorted && (given == 0 || given == order)) {
    cursor = 0;
    return p;
  }
  if (!sorted && order == 0 && given == 0) return {};
  if (given != 0) order = given;
  sortAll();
  return p;
}

void ListModel::setOrder(int given) {
  order = given;
  sorted = false;
}

Prediction ListModel::popFront(bool buffer) {
  if (elements.empty()) return {};
  return releaseAt(1, buffer);
}

Prediction ListModel::unlinkFront() {
  if (elements.empty()) return {};
  return unlinkAt(1);
}

Prediction ListModel::clear() {
  while (!elements.empty() && popFront(false).value != 0) {
  }
  if (!elements.empty()) return {};
  indexRoom = PositionIndex::kWalkingLimit;  // an emptied list frees its index
  sorted = true;
  Prediction p;
  p.value = 1;
  return p;
}

Prediction ListModel::findFirst(const std::optional<std::string>& key) {
  if (!key || order == 0) return {};
  if (!sorted) {
    for (cursor = 1; cursor <= count(); ++cursor) {
      if (compare(elements[cursor - 1].bytes, *key) == 0) return found(cursor);
    }
    cursor = 0;
    return {};
  }
  const std::size_t below = countBelow(elements, *key, false);
  if (below < count() && compare(elements[below].bytes, *key) == 0) {
    cursor = below + 1;
    return found(cursor);
  }
  cursor = below;
  return {};
}

Prediction ListModel::findLast(const std::optional<std::string>& key) {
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

Prediction ListModel::stepToEqual(const std::string& key, bool forward) {
  while ((forward ? next(false) : prev(false)).value != 0) {
    if (compare(elements[cursor - 1].bytes, key) == 0) return found(cursor);
    if (sorted) return {};
  }
  return {};
}

Prediction ListModel::findNext(const std::optional<std::string>& key) {
  if (!key || order == 0) return {};
  return stepToEqual(*key, true);
}

Prediction ListModel::findPrev(const std::optional<std::string>& key) {
  if (!key || order == 0) return {};
  return stepToEqual(*key, false);
}

Prediction ListModel::linkAtFront(std::optional<Element> element) {
  if (!element) return {};
  if (cursor != 0) ++cursor;
  sorted = false;
  return insertAt(1, std::move(*element));
}

Prediction ListModel::linkAtBack(std::optional<Element> element) {
  if (!element) return {};
  sorted = false;
  return insertAt(count() + 1, std::move(*element));
}

Prediction ListModel::pushFront(const std::optional<std::string>& data) {
  return linkAtFront(takeData(data));
}

Prediction ListModel::pushBack(const std::optional<std::string>& data) {
  return linkAtBack(takeData(data));
}

Prediction ListModel::pushFrontNode(std::optional<std::size_t> loose) {
  return linkAtFront(takeLoose(loose));
}

Prediction ListModel::pushBackNode(std::optional<std::size_t> loose) {
  return linkAtBack(takeLoose(loose));
}

Prediction ListModel::peekFront(bool buffer) {
  if (elements.empty()) return {};
  Prediction p = found(1);
  if (buffer) {
    if (!fetch(elements.front().bytes)) return {};
    p.copied = elements.front().bytes;
  }
  return p;
}

Prediction ListModel::toArray() {
  const std::size_t bytes = count() * elementSize_;
  if (bytes == 0 || bytes > kMaxSnapshotBytes || !allocate()) return {};
  Prediction p;
  p.value = 1;
  p.copied.emplace();
  for (const Element& element : elements) *p.copied += element.bytes;
  return p;
}

Prediction ListModel::toPointerArray() {
  if (2 * count() + 2 > kMaxSnapshotBytes || !allocate()) return {};
  Prediction p;
  p.value = 1;
  return p;
}

}  // namespace ferrow::list_testing
