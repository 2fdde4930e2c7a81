// Random sequences of CursorList operations on a fixed-size list, a string list, and a string
// list whose element operations refuse some elements, each run beside a plain model
// (cursor_list_model.h): after every step the list's invariants hold and its count, cursor,
// sorted flag and elements are the model's. Allocation failures come from the input too: an
// operation that meets one does what it would have done, or is refused with the list as it was.
// Lists grow to a few hundred elements, past the sizes at which the list starts and regrows its
// index of positions.
//
// Input: a few bytes that shape the three lists, then one operation after another, each an
// opcode byte followed by the bytes its arguments take.
#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/cursor_list_model.h"
#include "list/cursor_list.h"
#include "list/no_case_compare.h"
#include "platform/faults.h"
#include "platform/heap.h"

namespace {

using ferrow::CompareFunction;
using ferrow::CursorList;
using ferrow::ListNode;
using ferrow::fuzzing::Element;
using ferrow::fuzzing::ListModel;
using ferrow::fuzzing::Refusals;
using ferrow::fuzzing::Result;
using platform::FaultPoint;

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "cursor list fuzzer: %s\n", what);
  std::abort();
}

// Orderings with many equal elements, so that stability and runs of equals get exercised.
std::int16_t firstByteAscending(const void* a, const void* b) {
  return static_cast<std::int16_t>(*static_cast<const unsigned char*>(a) -
                                   *static_cast<const unsigned char*>(b));
}
std::int16_t firstByteDescending(const void* a, const void* b) { return firstByteAscending(b, a); }
std::int16_t byLength(const void* a, const void* b) {
  const std::size_t x = std::strlen(static_cast<const char*>(a));
  const std::size_t y = std::strlen(static_cast<const char*>(b));
  return static_cast<std::int16_t>(x < y ? -1 : (x > y ? 1 : 0));
}

constexpr CompareFunction kFixedOrders[] = {nullptr, firstByteAscending, firstByteDescending};
constexpr CompareFunction kStringOrders[] = {nullptr, ferrow::compareNoCase, byLength};

// Element sizes a fixed list is built with: small ones, the largest allowed, and one too large.
constexpr std::uint16_t kElementSizes[] = {
    1, 2, 4, 7, 16, 255, CursorList::kMaxElementSize, CursorList::kMaxElementSize + 1};

// Bytes a string element is made of: letters in both cases (the case-insensitive order folds
// them), a dot and a byte above 0x7F.
constexpr char kStringBytes[] = {'a', 'A', 'b', 'B', 'c', '.', 'z', '\x80'};

// Each element operation refuses the elements that start with its own byte of kStringBytes.
constexpr Refusals kRefusals{'\x80', 'c', 'z', '.'};

// A string list whose element operations refuse as kRefusals says.
class RefusingStringList final : public CursorList {
 public:
  explicit RefusingStringList(std::uint16_t maxCount) : CursorList(0, maxCount) {}

 protected:
  ListNode* makeNode(const void* data) override {
    return startsWith(data, kRefusals.make) ? nullptr : CursorList::makeNode(data);
  }
  int storeElement(void* element, const void* data) override {
    return startsWith(element, kRefusals.store) ? 0 : CursorList::storeElement(element, data);
  }
  int fetchElement(void* element, void* buffer) override {
    return startsWith(element, kRefusals.fetch) ? 0 : CursorList::fetchElement(element, buffer);
  }
  int releaseElement(void* element, void* buffer) override {
    return startsWith(element, kRefusals.release) ? 0 : CursorList::releaseElement(element, buffer);
  }

 private:
  static bool startsWith(const void* text, char first) {
    return *static_cast<const char*>(text) == first;
  }
};

// One list under test, its model, and the nodes the fuzzer has unlinked and still owns.
struct Slot {
  bool fixed = false;
  bool refusing = false;
  std::unique_ptr<CursorList> list;  // null while its `new` is refused for want of memory
  ListModel model{0, 0};
  std::vector<ListNode*> looseNodes;
  std::vector<Element> looseElements;

  ~Slot() { releaseLoose(); }
  void releaseLoose() {
    for (ListNode* node : looseNodes) platform::release(node);
    looseNodes.clear();
    looseElements.clear();
  }
  const CompareFunction* orders() const { return fixed ? kFixedOrders : kStringOrders; }
};

// The operations by opcode, for the trace.
constexpr const char* kOperationNames[31] = {"setOrder",       "clear",
                                             "seek",           "next",
                                             "prev",           "fetchAt",
                                             "storeAt",        "unlinkCurrent",
                                             "removeCurrent",  "findFirst",
                                             "findNext",       "findLast",
                                             "findPrev",       "insertAfterNode",
                                             "insertAfter",    "insertSortedNode",
                                             "insertSorted",   "sort",
                                             "unlinkFront",    "popFront",
                                             "pushFrontNode",  "pushFront",
                                             "pushBackNode",   "pushBack",
                                             "peekFront",      "toArray",
                                             "toPointerArray", "release a node",
                                             "a new list",     "a list from an array",
                                             "many insertions"};

// With FERROW_FUZZ_TRACE set, every step is written to standard error: reproducing a failure
// with it shows the operations that led there.
const bool kTracing = std::getenv("FERROW_FUZZ_TRACE") != nullptr;

class Session {
 public:
  explicit Session(FuzzedDataProvider& input) : input_(input) {
    slots_[0].fixed = true;
    slots_[2].refusing = true;
    for (Slot& slot : slots_) rebuild(slot, false);
  }

  void step() {
    const std::uint8_t opcode = input_.ConsumeIntegral<std::uint8_t>();
    Slot& slot = slots_[opcode % 3];
    const unsigned operation = (opcode / 3) % 31u;
    if (kTracing) trace(opcode % 3, operation, slot);
    if (operation == 28 || operation == 29) {
      operation == 28 ? rebuild(slot, true) : buildFromArray(slot);
      check(slot);
      return;
    }
    if (slot.list == nullptr) return;

    // Any operation may meet an exhausted heap: it then either does what it would have done
    // (memory it could do without) or is refused with the list as it was.
    platform::faults::reset();
    if (input_.ConsumeBool()) platform::faults::failNth(FaultPoint::allocate, 1, ENOMEM);
    before_ = slot.model;
    firedBefore_ = false;
    run(slot, operation);
    platform::faults::reset();
    check(slot);
  }

 private:
  static void trace(int list, unsigned operation, const Slot& slot) {
    std::fprintf(stderr, "list %d (count %zu, cursor %zu): %s\n", list,
                 slot.model.elements().size(), slot.model.cursor(), kOperationNames[operation]);
  }

  void check(const Slot& slot) const {
    if (slot.list == nullptr) return;
    const char* mismatch = slot.model.mismatch(*slot.list);
    if (mismatch != nullptr) require(false, mismatch);
  }

  // Judges one operation by whether the list and the model each gave a result. True when they
  // agree, so that the caller compares what was given. False when the list alone refused and a
  // failed allocation explains it: the model goes back to its state before the operation, which
  // the list must still be in.
  bool agree(Slot& slot, bool listGave, bool modelGave, const char* what) {
    if (listGave == modelGave) return true;
    const bool firedNow = platform::faults::fired() && !firedBefore_;
    require(!listGave && firedNow, what);
    slot.model = before_;
    return false;
  }

  // Starts a new operation within one step (the bulk insertions), judged on its own.
  void nextAttempt(const Slot& slot) {
    before_ = slot.model;
    firedBefore_ = platform::faults::fired();
  }

  std::uint16_t maxCountFor(std::uint16_t elementSize) {
    // Beyond 64 nodes the list keeps an index of positions, which grows as it fills.
    static constexpr std::uint16_t kMaxCounts[] = {0, 1, 2, 5, 40, 64, 65, 130, 300};
    // Few elements of the large sizes, so that the checks stay cheap.
    if (elementSize > 16) return input_.ConsumeIntegralInRange<std::uint16_t>(0, 3);
    return kMaxCounts[input_.ConsumeIntegralInRange<std::size_t>(0, 8)];
  }

  // A fresh list from the two-argument constructor, through the platform heap.
  void rebuild(Slot& slot, bool mayFail) {
    const std::uint16_t elementSize =
        slot.fixed ? kElementSizes[input_.ConsumeIntegralInRange<std::size_t>(0, 7)] : 0;
    const std::uint16_t maxCount = maxCountFor(elementSize);
    const bool allocationFails = mayFail && input_.ConsumeBool();
    slot.releaseLoose();
    slot.list.reset();
    platform::faults::reset();
    if (allocationFails) platform::faults::failNth(FaultPoint::allocate, 1, ENOMEM);
    if (slot.refusing) {
      slot.list.reset(new RefusingStringList(maxCount));
    } else {
      slot.list.reset(new CursorList(elementSize, maxCount));
    }
    platform::faults::reset();
    require((slot.list == nullptr) == allocationFails, "new CursorList ignored the heap");
    slot.model = ListModel(elementSize, maxCount, slot.refusing ? kRefusals : Refusals{});
  }

  // A fresh fixed-size list copied from an array, its heap running out at the nth allocation.
  void buildFromArray(Slot& slot) {
    if (!slot.fixed) return;
    const std::uint16_t elementSize =
        input_.ConsumeBool() ? 0 : kElementSizes[input_.ConsumeIntegralInRange<std::size_t>(0, 5)];
    const std::uint16_t count =
        input_.ConsumeIntegralInRange<std::uint16_t>(0, elementSize > 16 ? 3 : 300);
    const bool nullArray = input_.ConsumeIntegralInRange<int>(0, 7) == 0;
    const unsigned failingAllocation = input_.ConsumeIntegralInRange<unsigned>(0, 310);
    std::vector<Element> elements;
    // A block of exactly the array's bytes, so that a read past its end is caught.
    std::unique_ptr<char[]> block(new char[std::size_t{count} * elementSize]);
    for (std::uint16_t i = 0; i < count && elementSize != 0; ++i) {
      elements.push_back(fixedData(elementSize));
      std::memcpy(block.get() + std::size_t{i} * elementSize, elements.back().data(), elementSize);
    }
    slot.releaseLoose();
    slot.list.reset();
    platform::faults::reset();
    if (failingAllocation != 0) {
      platform::faults::failNth(FaultPoint::allocate, failingAllocation, ENOMEM);
    }
    slot.list.reset(new CursorList(elementSize, count, nullArray ? nullptr : block.get()));
    const bool fired = platform::faults::fired();
    platform::faults::reset();
    // The first allocation is the list itself.
    require((slot.list == nullptr) == (failingAllocation == 1), "new CursorList ignored the heap");
    if (slot.list == nullptr) return;
    if (elementSize == 0 || count == 0 || nullArray) {
      slot.model = ListModel(CursorList::kMaxElementSize + 1u, 0);
      return;
    }
    // An exhausted heap ends the copying: the elements copied before it stay, in array order.
    const std::size_t copied = slot.list->count();
    require(copied <= elements.size(), "an array list holds more than the array");
    require(fired || copied == elements.size(), "an array list lost elements with memory to spare");
    elements.resize(copied);
    slot.model = ListModel::fromArray(elementSize, elements);
  }

  Element fixedData(std::size_t elementSize) {
    Element data(elementSize, '\0');
    // The first byte decides the order; a few more make equal elements differ.
    data[0] = static_cast<char>(input_.ConsumeIntegralInRange<int>(0, 3));
    for (std::size_t i = 1; i < elementSize && i < 4; ++i) {
      data[i] = static_cast<char>(input_.ConsumeIntegral<std::uint8_t>());
    }
    return data;
  }

  Element stringData() {
    const std::size_t length = input_.ConsumeIntegralInRange<std::size_t>(0, 6);
    Element data;
    for (std::size_t i = 0; i < length; ++i) {
      data += kStringBytes[input_.ConsumeIntegral<std::uint8_t>() & 7];
    }
    return data;
  }

  Element dataFor(const Slot& slot) {
    return slot.fixed ? fixedData(slot.model.elementSize() == 0 ? 1 : slot.model.elementSize())
                      : stringData();
  }

  // A buffer of exactly the bytes that `expected` needs (one for a refusal), or null when the
  // input asks for none; the fuzzer's AddressSanitizer catches a copy of one byte more.
  std::unique_ptr<unsigned char[]> bufferFor(const Slot& slot, const Result& expected, bool none) {
    if (none) return nullptr;
    std::size_t bytes = 1;
    if (slot.model.elementSize() != 0) {
      bytes = slot.model.elementSize();
    } else if (expected) {
      bytes = expected->size() + 1;
    }
    return std::unique_ptr<unsigned char[]>(new unsigned char[bytes]);
  }

  // The element bytes at `element` equal `expected`.
  static bool holds(const Slot& slot, const void* element, const Element& expected) {
    if (slot.model.elementSize() != 0) {
      return std::memcmp(element, expected.data(), slot.model.elementSize()) == 0;
    }
    return expected == static_cast<const char*>(element);
  }

  // The list handed out `element` (null or not) as the model says; false when it was refused
  // for want of memory.
  bool expectElement(Slot& slot, const void* element, const Result& expected, const char* what) {
    if (!agree(slot, element != nullptr, expected.has_value(), what)) return false;
    if (element != nullptr) require(holds(slot, element, *expected), what);
    return element != nullptr;
  }

  // The list is on `element`: the cursor's node holds it.
  static void expectOnCursor(const Slot& slot, const void* element) {
    require(slot.list->cursor() != nullptr && CursorList::elementOf(slot.list->cursor()) == element,
            "the element handed out is not the one under the cursor");
  }

  std::size_t position(const Slot& slot) {
    return input_.ConsumeIntegralInRange<std::size_t>(0, slot.model.elements().size() + 1);
  }

  CompareFunction order(const Slot& slot) {
    return slot.orders()[input_.ConsumeIntegralInRange<std::size_t>(0, 2)];
  }

  // A node the fuzzer owns (taken out of its pool), or null now and then.
  ListNode* takeLooseNode(Slot& slot, Element& element) {
    if (slot.looseNodes.empty() || input_.ConsumeIntegralInRange<int>(0, 7) == 0) return nullptr;
    const std::size_t i = input_.ConsumeIntegralInRange<std::size_t>(0, slot.looseNodes.size() - 1);
    ListNode* node = slot.looseNodes[i];
    element = slot.looseElements[i];
    slot.looseNodes.erase(slot.looseNodes.begin() + static_cast<std::ptrdiff_t>(i));
    slot.looseElements.erase(slot.looseElements.begin() + static_cast<std::ptrdiff_t>(i));
    return node;
  }

  void keepUnlinked(Slot& slot, ListNode* node, const Result& expected) {
    if (!agree(slot, node != nullptr, expected.has_value(), "an unlink")) return;
    if (node == nullptr) return;
    require(node->nextLink == nullptr && node->prevLink == nullptr,
            "an unlinked node keeps its links");
    require(holds(slot, CursorList::elementOf(node), *expected),
            "an unlinked node holds another element");
    slot.looseNodes.push_back(node);
    slot.looseElements.push_back(*expected);
  }

  enum class Insertion { after, sorted, front, back };

  // One insertion of a node the fuzzer owns (or null) at the place `how` names.
  void insertNode(Slot& slot, Insertion how) {
    Element element;
    ListNode* node = takeLooseNode(slot, element);
    CursorList& list = *slot.list;
    ListModel& model = slot.model;
    Result expected;
    void* taken = nullptr;
    switch (how) {
      case Insertion::after:
        if (node != nullptr) expected = model.insertAfter(element, false);
        taken = list.insertAfterNode(node);
        break;
      case Insertion::sorted:
        if (node != nullptr) expected = model.insertSorted(element, false);
        taken = list.insertSortedNode(node);
        break;
      case Insertion::front:
        if (node != nullptr) expected = model.pushFront(element, false);
        taken = list.pushFrontNode(node);
        break;
      case Insertion::back:
        if (node != nullptr) expected = model.pushBack(element, false);
        taken = list.pushBackNode(node);
        break;
    }
    if (expectElement(slot, taken, expected, "a node insertion")) {
      require(taken == CursorList::elementOf(node), "a node was copied");
      if (how == Insertion::after || how == Insertion::sorted) expectOnCursor(slot, taken);
    }
    // A node the list refused is still the fuzzer's; one it took is the list's now.
    if (node != nullptr && taken == nullptr) {
      slot.looseNodes.push_back(node);
      slot.looseElements.push_back(element);
    }
  }

  // One insertion of `data` (null when `none`) at the place `how` names.
  void insertData(Slot& slot, Insertion how, const Element& data, bool none) {
    CursorList& list = *slot.list;
    ListModel& model = slot.model;
    // Null data is zero bytes for a fixed-size list, and no element at all for strings or for a
    // sorted insertion.
    const bool refusedAsNull = none && (!slot.fixed || how == Insertion::sorted);
    const Element zeros(model.elementSize(), '\0');
    const Element& given = none ? zeros : data;
    // A string list's makeNode may refuse the data itself.
    const bool madeNothing = !slot.fixed && model.makeRefuses(given);
    const void* bytes = none ? nullptr : data.c_str();
    Result expected;
    void* element = nullptr;
    switch (how) {
      case Insertion::after:
        if (!refusedAsNull) expected = model.insertAfter(given, madeNothing);
        element = list.insertAfter(bytes);
        break;
      case Insertion::sorted:
        if (!refusedAsNull) expected = model.insertSorted(given, madeNothing);
        element = list.insertSorted(bytes);
        break;
      case Insertion::front:
        if (!refusedAsNull) expected = model.pushFront(given, madeNothing);
        element = list.pushFront(bytes);
        break;
      case Insertion::back:
        if (!refusedAsNull) expected = model.pushBack(given, madeNothing);
        element = list.pushBack(bytes);
        break;
    }
    if (expectElement(slot, element, expected, "an insertion") &&
        (how == Insertion::after || how == Insertion::sorted)) {
      expectOnCursor(slot, element);
    }
  }

  void run(Slot& slot, unsigned operation) {
    CursorList& list = *slot.list;
    ListModel& model = slot.model;
    switch (operation) {
      case 0: {
        const CompareFunction compare = order(slot);
        list.setOrder(compare);
        model.setOrder(compare);
        break;
      }
      case 1: {
        const bool cleared = list.clear() == 1;
        agree(slot, cleared, model.clear(), "clear");
        break;
      }
      case 2: {
        const std::size_t to = position(slot);
        const Result expected = model.seek(to);
        expectElement(slot, list.seek(static_cast<std::uint16_t>(to)), expected, "seek");
        break;
      }
      case 3:
      case 4: {
        const bool none = input_.ConsumeBool();
        const Result expected = operation == 3 ? model.next(!none) : model.prev(!none);
        auto buffer = bufferFor(slot, expected, none);
        void* element = operation == 3 ? list.next(buffer.get()) : list.prev(buffer.get());
        if (expectElement(slot, element, expected, "next or prev")) {
          expectOnCursor(slot, element);
          if (buffer != nullptr) {
            require(holds(slot, buffer.get(), *expected), "next or prev copied another element");
          }
        }
        break;
      }
      case 5: {
        const bool none = input_.ConsumeBool();
        const std::size_t at = position(slot);
        const Result expected = none ? Result() : model.fetchAt(at);
        auto buffer = bufferFor(slot, expected, none);
        const bool fetched = list.fetchAt(buffer.get(), static_cast<std::uint16_t>(at)) == 1;
        if (agree(slot, fetched, expected.has_value(), "fetchAt") && fetched) {
          require(holds(slot, buffer.get(), *expected), "fetchAt copied another element");
        }
        break;
      }
      case 6: {
        const bool none = input_.ConsumeIntegralInRange<int>(0, 7) == 0;
        const std::size_t at = position(slot);
        const Element data = dataFor(slot);
        const Result expected = none ? Result() : model.storeAt(data, at);
        const bool stored =
            list.storeAt(none ? nullptr : data.c_str(), static_cast<std::uint16_t>(at)) == 1;
        agree(slot, stored, expected.has_value(), "storeAt");
        break;
      }
      case 7:
        keepUnlinked(slot, list.unlinkCurrent(), model.takeCurrent(false));
        break;
      case 8:
      case 19: {
        const bool none = input_.ConsumeBool();
        const Result expected = operation == 8 ? model.takeCurrent(true) : model.takeFront(true);
        auto buffer = bufferFor(slot, expected, none);
        const bool removed =
            (operation == 8 ? list.removeCurrent(buffer.get()) : list.popFront(buffer.get())) == 1;
        if (agree(slot, removed, expected.has_value(), "removeCurrent or popFront") && removed &&
            buffer != nullptr) {
          require(holds(slot, buffer.get(), *expected), "a removal copied another element");
        }
        break;
      }
      case 9:
      case 10:
      case 11:
      case 12: {
        const bool none = input_.ConsumeIntegralInRange<int>(0, 7) == 0;
        const Element key = dataFor(slot);
        const void* keyData = none ? nullptr : key.c_str();
        Result expected;
        void* element = nullptr;
        if (operation == 9) {
          if (!none) expected = model.findFirst(key);
          element = list.findFirst(keyData);
        } else if (operation == 10) {
          if (!none) expected = model.findNext(key);
          element = list.findNext(keyData);
        } else if (operation == 11) {
          if (!none) expected = model.findLast(key);
          element = list.findLast(keyData);
        } else {
          if (!none) expected = model.findPrev(key);
          element = list.findPrev(keyData);
        }
        if (expectElement(slot, element, expected, "a search")) expectOnCursor(slot, element);
        break;
      }
      case 13:
        insertNode(slot, Insertion::after);
        break;
      case 15:
        insertNode(slot, Insertion::sorted);
        break;
      case 20:
        insertNode(slot, Insertion::front);
        break;
      case 22:
        insertNode(slot, Insertion::back);
        break;
      case 14:
      case 16:
      case 21:
      case 23: {
        const bool none = input_.ConsumeIntegralInRange<int>(0, 7) == 0;
        const Element data = dataFor(slot);
        const Insertion how = operation == 14   ? Insertion::after
                              : operation == 16 ? Insertion::sorted
                              : operation == 21 ? Insertion::front
                                                : Insertion::back;
        insertData(slot, how, data, none);
        break;
      }
      case 17: {
        const CompareFunction compare = order(slot);
        const bool sorted = list.sort(compare) == 1;
        agree(slot, sorted, model.sort(compare), "sort");
        break;
      }
      case 18:
        keepUnlinked(slot, list.unlinkFront(), model.takeFront(false));
        break;
      case 24: {
        const bool none = input_.ConsumeBool();
        const Result expected = model.peekFront(!none);
        auto buffer = bufferFor(slot, expected, none);
        void* element = list.peekFront(buffer.get());
        if (expectElement(slot, element, expected, "peekFront")) {
          require(element == CursorList::elementOf(list.head()), "peekFront is not the head");
          if (buffer != nullptr) {
            require(holds(slot, buffer.get(), *expected), "peekFront copied another element");
          }
        }
        break;
      }
      case 25: {
        auto* block = static_cast<unsigned char*>(list.toArray());
        if (agree(slot, block != nullptr, model.arrayFits(), "toArray") && block != nullptr) {
          const std::size_t size = model.elementSize();
          for (std::size_t i = 0; i < model.elements().size(); ++i) {
            require(std::memcmp(block + i * size, model.elements()[i].data(), size) == 0,
                    "toArray copied another element");
          }
        }
        platform::release(block);
        break;
      }
      case 26: {
        void** array = list.toPointerArray();
        if (agree(slot, array != nullptr, true, "toPointerArray") && array != nullptr) {
          std::size_t i = 0;
          for (ListNode* node = list.head(); node != nullptr; node = node->nextLink, ++i) {
            require(array[i] == CursorList::elementOf(node), "toPointerArray has another pointer");
          }
          require(array[i] == nullptr, "toPointerArray lacks its null entry");
        }
        platform::release(array);
        break;
      }
      case 27: {
        Element element;
        platform::release(takeLooseNode(slot, element));
        break;
      }
      case 30: {
        // Many insertions at one place, so that lists grow past the index's thresholds; each
        // one is judged on its own, and the list as a whole after the last.
        const unsigned insertions = input_.ConsumeIntegralInRange<unsigned>(1, 100);
        const auto how = static_cast<Insertion>(input_.ConsumeIntegralInRange<int>(0, 3));
        if (kTracing) {
          static constexpr const char* kPlaces[] = {"insertAfter", "insertSorted", "pushFront",
                                                    "pushBack"};
          std::fprintf(stderr, "  %u times %s\n", insertions, kPlaces[static_cast<int>(how)]);
        }
        for (unsigned i = 0; i < insertions && slot.model.elements().size() < 400; ++i) {
          nextAttempt(slot);
          insertData(slot, how, dataFor(slot), false);
        }
        break;
      }
    }
  }

  FuzzedDataProvider& input_;
  Slot slots_[3];
  ListModel before_{0, 0};  // the model as it was when the operation being judged began
  bool firedBefore_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  platform::faults::reset();
  {
    Session session(input);
    // Bounded, so that one input cannot run for long.
    for (int steps = 0; steps < 2000 && input.remaining_bytes() > 0; ++steps) session.step();
  }
  platform::faults::reset();
  return 0;
}
