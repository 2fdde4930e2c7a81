#include "tests/list/list_interpreter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "list/cursor_list.h"
#include "platform/faults.h"
#include "platform/heap.h"
#include "tests/list/list_model.h"
#include "tests/list/picky_string_list.h"

namespace ferrow::list_testing {
namespace {

using platform::FaultPoint;
namespace faults = platform::faults;

// The bytes of a program, read from the end one integer at a time: as many bytes as the range
// needs, high byte first, reduced modulo the range. Past the last byte every integer is the
// lowest of its range. A generated program's bytes come from a ByteSource as they are read,
// and are kept in reading order.
class InputBytes {
 public:
  InputBytes(const std::uint8_t* data, std::size_t size) : data_(data), remaining_(size) {}
  InputBytes(ByteSource& source, std::vector<std::uint8_t>& read)
      : source_(&source), read_(&read) {}

  template <typename T>
  T range(T lo, T hi) {
    const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
    std::uint64_t value = 0;
    for (unsigned shift = 0; shift < 64 && (span >> shift) != 0 && !empty(); shift += 8) {
      value = (value << 8) | take();
    }
    opcode_ = false;
    if (span != UINT64_MAX) value %= span + 1;
    return static_cast<T>(static_cast<std::uint64_t>(lo) + value);
  }
  std::uint8_t byte() { return range<std::uint8_t>(0, 255); }
  std::uint8_t opcode() {
    opcode_ = true;
    return byte();
  }
  bool flag() { return (byte() & 1) != 0; }
  // One chance in eight, for the null arguments.
  bool rarely() { return range<int>(0, 7) == 0; }
  bool empty() const { return source_ == nullptr && remaining_ == 0; }

 private:
  std::uint8_t take() {
    if (source_ == nullptr) return data_[--remaining_];
    read_->push_back(source_->next(opcode_));
    return read_->back();
  }

  const std::uint8_t* data_ = nullptr;
  std::size_t remaining_ = 0;
  ByteSource* source_ = nullptr;
  std::vector<std::uint8_t>* read_ = nullptr;
  bool opcode_ = false;  // the byte being read is an opcode
};

static_assert(CursorList::kMaxElementSize == 65514 && CursorList::kMaxSnapshotBytes == 65520,
              "ListModel states the list's limits");

// Element sizes a fixed-size list is built with: small ones, the largest allowed, and one too
// large.
constexpr std::uint16_t kElementSizes[] = {
    1, 2, 4, 7, 16, 255, CursorList::kMaxElementSize, CursorList::kMaxElementSize + 1};

// Bytes a string element is made of: letters in both cases (the case-insensitive order folds
// them), a dot and a byte above 0x7F.
constexpr char kStringBytes[] = {'a', 'A', 'b', 'B', 'c', '.', 'z', '\x80'};

// The PickyStringList's element operations each refuse the elements that start with their own
// byte of kStringBytes.
constexpr RefusedFirstBytes kRefusals{'\x80', 'c', 'z', '.'};

// The compare calls a list makes, recorded by content; off while its invariants are checked.
struct CompareRecorder {
  bool on = true;
  std::size_t elementSize = 0;  // of the list being run
  std::vector<CompareCall> calls;
};
CompareRecorder recorder;

std::string contentsOf(const void* element) {
  const auto* bytes = static_cast<const char*>(element);
  return recorder.elementSize != 0 ? std::string(bytes, recorder.elementSize) : std::string(bytes);
}

// The orderings the lists are given, one function for each, so that the list's compare() names
// which it has.
template <bool kFixedSize, int kOrder>
std::int16_t recordedCompare(const void* listElement, const void* other) {
  std::string a = contentsOf(listElement);
  std::string b = contentsOf(other);
  const std::int16_t side = modelCompare(kOrder, kFixedSize, a, b);
  if (recorder.on) recorder.calls.push_back({kOrder, std::move(a), std::move(b)});
  return side;
}

CompareFunction orderFunction(bool fixedSize, int order) {
  static constexpr CompareFunction kFixed[] = {nullptr, recordedCompare<true, 1>,
                                               recordedCompare<true, 2>};
  static constexpr CompareFunction kStrings[] = {nullptr, recordedCompare<false, 1>,
                                                 recordedCompare<false, 2>};
  return (fixedSize ? kFixed : kStrings)[order];
}

// Data as the list reads it, in a block of exactly the bytes it may read (elementSize, or the
// string and its terminator), so that the sanitizer build sees a read past it; null for none.
class Passed {
 public:
  Passed(const std::optional<std::string>& data, bool fixedSize) {
    if (!data) return;
    const std::size_t size = data->size() + (fixedSize ? 0 : 1);
    bytes_.reset(new unsigned char[size == 0 ? 1 : size]);
    std::memcpy(bytes_.get(), data->c_str(), size);
  }
  const void* get() const { return bytes_.get(); }

 private:
  std::unique_ptr<unsigned char[]> bytes_;
};

// A buffer for one copy out of the list, or null: room for the largest element and a margin,
// every byte a canary until the list writes it.
class Buffer {
 public:
  Buffer(bool use, std::size_t room) : bytes_(use ? room + kMargin : 0, kCanary) {}
  void* get() { return bytes_.empty() ? nullptr : bytes_.data(); }

  // Null when the buffer holds `copied` (fixed-size: exactly its bytes; a string: its bytes and
  // a terminator) and not one byte more, or nothing at all for nullopt; else what differs.
  const char* differs(const std::optional<std::string>& copied, bool fixedSize) const {
    std::size_t written = 0;
    if (copied) {
      written = copied->size() + (fixedSize ? 0 : 1);
      if (written > bytes_.size()) return "a copy larger than the buffer was predicted";
      if (std::memcmp(bytes_.data(), copied->c_str(), written) != 0) {
        return "the buffer holds another element";
      }
    }
    for (std::size_t i = written; i < bytes_.size(); ++i) {
      if (bytes_[i] != kCanary) {
        return copied ? "the copy ran past the element" : "the buffer was written";
      }
    }
    return nullptr;
  }

 private:
  static constexpr unsigned char kCanary = 0xEE;
  static constexpr std::size_t kMargin = 16;
  std::vector<unsigned char> bytes_;
};

enum class Kind { fixedSize, strings, picky };

// One list under test and its model; the loose nodes the model lists are the caller's.
struct Slot {
  Kind kind = Kind::fixedSize;
  std::unique_ptr<CursorList> list;  // null while its `new` is refused for want of memory
  ListModel model{0, 0};

  ~Slot() { dropLooseNodes(); }
  void dropLooseNodes() {
    for (const ListModel::Element& loose : model.looseNodes) platform::release(loose.node);
    model.looseNodes.clear();
  }
  bool fixedSize() const { return kind == Kind::fixedSize; }
  PickyStringList* picky() const {
    return kind == Kind::picky ? static_cast<PickyStringList*>(list.get()) : nullptr;
  }
};

constexpr const char* kOperationNames[kOperationCount] = {"setOrder",       "clear",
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
constexpr const char* kKindNames[] = {"fixed-size", "strings", "refusing strings"};

enum class Insertion { after, sorted, front, back };

// The list's operations that take data (or a key) and give an element, with the model's
// counterparts; the insertions by where they link, and the searches.
struct DataCall {
  const char* name;
  void* (CursorList::*list)(const void*);
  Outcome (ListModel::*model)(const std::optional<std::string>&);
};
constexpr DataCall kDataInsertions[] = {
    {"insertAfter", &CursorList::insertAfter, &ListModel::insertAfter},
    {"insertSorted", &CursorList::insertSorted, &ListModel::insertSorted},
    {"pushFront", &CursorList::pushFront, &ListModel::pushFront},
    {"pushBack", &CursorList::pushBack, &ListModel::pushBack},
};
constexpr DataCall kSearches[] = {
    {"findFirst", &CursorList::findFirst, &ListModel::findFirst},
    {"findNext", &CursorList::findNext, &ListModel::findNext},
    {"findLast", &CursorList::findLast, &ListModel::findLast},
    {"findPrev", &CursorList::findPrev, &ListModel::findPrev},
};
struct NodeCall {
  const char* name;
  void* (CursorList::*list)(ListNode*);
  Outcome (ListModel::*model)(std::optional<std::size_t>);
};
constexpr NodeCall kNodeInsertions[] = {
    {"insertAfterNode", &CursorList::insertAfterNode, &ListModel::insertAfterNode},
    {"insertSortedNode", &CursorList::insertSortedNode, &ListModel::insertSortedNode},
    {"pushFrontNode", &CursorList::pushFrontNode, &ListModel::pushFrontNode},
    {"pushBackNode", &CursorList::pushBackNode, &ListModel::pushBackNode},
};

// Where an insertion, in its data or its node form, links.
Insertion placeOf(unsigned operation) {
  switch (operation) {
    case kInsertAfter:
    case kInsertAfterNode:
      return Insertion::after;
    case kInsertSorted:
    case kInsertSortedNode:
      return Insertion::sorted;
    case kPushFront:
    case kPushFrontNode:
      return Insertion::front;
    default:
      return Insertion::back;
  }
}

// An argument as the model takes it: nullopt for the null pointer the list is given instead.
std::optional<std::string> unlessNull(bool none, const std::string& data) {
  return none ? std::nullopt : std::optional<std::string>(data);
}

constexpr unsigned kMaxSteps = 2000;     // so that one input cannot run for long
constexpr std::size_t kBulkLimit = 400;  // elements past which many insertions stop

class Session {
 public:
  Session(InputBytes& input, const ProgramOptions& options, ProgramReport& report)
      : input_(input), options_(options), report_(report) {
    slots_[0].kind = Kind::fixedSize;
    slots_[1].kind = Kind::strings;
    slots_[2].kind = Kind::picky;
    for (Slot& slot : slots_) rebuild(slot, false);
  }

  // Runs one operation; false once a list has differed from its model.
  bool step() {
    const std::uint8_t opcode = input_.opcode();
    slotIndex_ = opcode % 3;
    operation_ = (opcode / 3) % kOperationCount;
    ++report_.steps;
    Slot& slot = slots_[slotIndex_];
    if (options_.trace) {
      std::fprintf(stderr, "step %u, list %u (count %zu, cursor %zu): %s\n", report_.steps,
                   slotIndex_, slot.model.count(), slot.model.cursor, kOperationNames[operation_]);
    }
    if (operation_ == kNewList || operation_ == kArrayList) {
      operation_ == kNewList ? rebuild(slot, true) : buildFromArray(slot);
      checkState(slot);
      return report_.failure.empty();
    }
    if (slot.list == nullptr) return true;
    armFaults(input_.range<unsigned>(0, 7));
    run(slot);
    settleFaults();
    return report_.failure.empty();
  }

 private:
  // --- Faults -----------------------------------------------------------------------------

  // `plan` 1 to 3: the operation's allocation of that number fails; 4: all of them fail; other
  // values: none.
  void armFaults(unsigned plan) {
    if (options_.wholeRun) return;
    faults::reset();
    if (plan >= 1 && plan <= 3) faults::failNth(FaultPoint::allocate, plan, ENOMEM);
    everyAllocationFails_ = plan == 4;
    if (everyAllocationFails_) faults::failAll(FaultPoint::allocate, ENOMEM);
  }
  void settleFaults() {
    if (options_.wholeRun) return;
    report_.allocations += faults::callsSoFar();
    faults::reset();
    everyAllocationFails_ = false;
  }
  // Marks the start of a call whose allocation failures are judged on their own.
  void markFaults() {
    firedBefore_ = faults::fired();
    callsBefore_ = faults::callsSoFar();
  }
  // Whether an injected failure has come since the mark: the first to fire, or while every
  // allocation fails, any allocation at all.
  bool firedNow() const {
    if (everyAllocationFails_) return faults::callsSoFar() != callsBefore_;
    return faults::fired() && !firedBefore_;
  }

  // --- Judging ----------------------------------------------------------------------------

  void fail(const std::string& what) {
    if (!report_.failure.empty()) return;
    const Slot& slot = slots_[slotIndex_];
    report_.failure = "step " + std::to_string(report_.steps) + ", list " +
                      std::to_string(slotIndex_) + " (" + kKindNames[static_cast<int>(slot.kind)] +
                      ", " + std::to_string(slot.model.count()) + " elements, cursor " +
                      std::to_string(slot.model.cursor) + "), " + kOperationNames[operation_] +
                      ": " + what;
  }
  bool failed() const { return !report_.failure.empty(); }
  bool expect(bool condition, const char* what) {
    if (!condition) fail(what);
    return condition;
  }

  // Starts one call judged on its own: the model as it was, the logs of what it calls cleared.
  void beginAttempt(Slot& slot) {
    before_ = slot.model;
    markFaults();
    slot.model.compares.clear();
    slot.model.calls = {};
    recorder.calls.clear();
    recorder.elementSize = slot.list->elementSize();
    if (PickyStringList* picky = slot.picky()) picky->calls = {};
  }

  // The calls the list made, held to the model's unless an injected failure cut the call short;
  // then the list as a whole.
  void endAttempt(Slot& slot) {
    if (failed()) return;
    if (!firedNow()) {
      if (recorder.calls != slot.model.compares) {
        return fail("the compare calls differ from the model's: " + describe(recorder.calls) +
                    " made, " + describe(slot.model.compares) + " predicted");
      }
      if (const PickyStringList* picky = slot.picky()) {
        const ElementCalls made{picky->calls.make, picky->calls.store, picky->calls.fetch,
                                picky->calls.release};
        if (!(made == slot.model.calls)) {
          return fail("the element operations called differ from the model's");
        }
      }
    }
    checkState(slot);
  }

  static std::string describe(const std::vector<CompareCall>& calls) {
    std::string text = std::to_string(calls.size()) + " [";
    for (const CompareCall& call : calls) {
      text += " " + std::to_string(call.order) + "(" + std::to_string(call.listElement.size()) +
              "," + std::to_string(call.other.size()) + ")";
    }
    return text + " ]";
  }

  // Removal, clearing and sorting never need memory, so no failed allocation excuses them.
  bool needsNoMemory() const {
    switch (operation_) {
      case kUnlinkCurrent:
      case kRemoveCurrent:
      case kUnlinkFront:
      case kPopFront:
      case kClear:
      case kSort:
        return true;
      default:
        return false;
    }
  }

  // Judges whether the list gave a result (a non-null pointer, a non-zero int) against the
  // model. True when they agree, so that the caller compares what was given. False when the
  // list alone refused and an injected failure came during the call of one that may need
  // memory: the model goes back to its state before the call, which the list must still be in.
  // Anything else is a failure.
  bool agree(Slot& slot, bool listGave, const Outcome& predicted, const char* what) {
    if (listGave == predicted.given) return true;
    if (!listGave && firedNow() && !needsNoMemory()) {
      slot.model = before_;
      ++report_.refusedForMemory;
      return false;
    }
    fail(std::string(what) +
         (listGave ? " gave what the model refuses" : " refused what the model gives"));
    return false;
  }

  // An int result, 1 for done and 0 for refused.
  void checkDone(Slot& slot, int result, const Outcome& predicted, const char* what) {
    if (agree(slot, result != 0, predicted, what) && result != 0) {
      expect(result == 1, "a done call did not return 1");
    }
  }

  // A pointer result: the element at the predicted position, whose node is learnt when new.
  // True when the model's outcome stands.
  bool checkElement(Slot& slot, void* result, const Outcome& predicted, const char* what) {
    if (!agree(slot, result != nullptr, predicted, what)) return false;
    if (result == nullptr) return true;
    if (predicted.at == 0 || predicted.at > slot.model.count()) {
      fail(std::string(what) + " gave an element the model does not name");
      return false;
    }
    ListModel::Element& element = slot.model.elements[predicted.at - 1];
    if (predicted.newNode) element.node = CursorList::nodeOf(result);
    if (CursorList::elementOf(element.node) != result) {
      fail(std::string(what) + " gave another element than the model's");
      return false;
    }
    return true;
  }

  void checkCopy(const Slot& slot, const Buffer& buffer, bool stands,
                 const std::optional<std::string>& copied) {
    if (failed()) return;
    const char* differs = buffer.differs(stands ? copied : std::nullopt, slot.model.fixedSize());
    if (differs != nullptr) fail(differs);
  }

  void checkUnlinked(Slot& slot, ListNode* node, const Outcome& predicted) {
    if (!agree(slot, node != nullptr, predicted, "an unlink") || node == nullptr) return;
    if (!expect(node == predicted.node, "an unlink handed over another node")) return;
    if (!expect(node->nextLink == nullptr && node->prevLink == nullptr,
                "an unlinked node keeps its links")) {
      return;
    }
    expect(holds(slot, CursorList::elementOf(node), *predicted.copied),
           "an unlinked node holds another element");
  }

  static bool holds(const Slot& slot, const void* element, const std::string& expected) {
    if (slot.model.fixedSize()) {
      return std::memcmp(element, expected.data(), slot.model.elementSize) == 0;
    }
    return expected == static_cast<const char*>(element);
  }

  // The list against its model: invariants, record, nodes in order, contents, cursor, flags.
  void checkState(Slot& slot) {
    if (failed() || slot.list == nullptr) return;
    const CursorList& list = *slot.list;
    const ListModel& model = slot.model;
    recorder.on = false;
    recorder.elementSize = list.elementSize();
    const char* broken = list.brokenInvariant();
    recorder.on = true;
    if (broken != nullptr) return fail(std::string("broken invariant: ") + broken);
    if (list.count() != model.count()) return fail("count differs from the model's");
    if (list.maxCount() != model.maxCount) return fail("maxCount differs from the model's");
    if (list.elementSize() != model.elementSize) {
      return fail("elementSize differs from the model's");
    }
    if (list.sorted() != model.sorted) return fail("the sorted flag differs from the model's");
    if (list.compare() != orderFunction(slot.fixedSize(), model.order)) {
      return fail("the compare function differs from the model's");
    }
    if (list.cursorIndex() != model.cursor) return fail("cursorIndex differs from the model's");
    std::size_t i = 0;
    for (ListNode* node = list.head(); node != nullptr; node = node->nextLink, ++i) {
      const ListModel::Element& expected = model.elements[i];
      if (node != expected.node) return fail("a node differs from the model's at its position");
      void* element = CursorList::elementOf(node);
      if (CursorList::nodeOf(element) != node) return fail("nodeOf does not undo elementOf");
      if (!holds(slot, element, expected.bytes)) return fail("an element differs");
    }
    const ListNode* cursor = model.cursor == 0 ? nullptr : model.elements[model.cursor - 1].node;
    if (list.cursor() != cursor) return fail("the cursor is not on the model's node");
    if (model.sorted && model.order != 0) {
      for (std::size_t j = 1; j < model.count(); ++j) {
        if (modelCompare(model.order, model.fixedSize(), model.elements[j - 1].bytes,
                         model.elements[j].bytes) > 0) {
          return fail("sorted, but out of order");
        }
      }
    }
    report_.longestList = std::max(report_.longestList, model.count());
  }

  // --- Lists ------------------------------------------------------------------------------

  std::uint16_t maxCountFor(std::uint16_t elementSize) {
    // Beyond 64 nodes the list keeps an index of positions, which grows as it fills.
    static constexpr std::uint16_t kMaxCounts[] = {0, 1, 2, 5, 40, 64, 65, 130, 300};
    // Few elements of the large sizes, so that the checks stay cheap.
    if (elementSize > 16) return input_.range<std::uint16_t>(0, 3);
    return kMaxCounts[input_.range<std::size_t>(0, 8)];
  }

  // Starts an allocation made outside any list operation: its own arming, then the mark.
  void beginOwnAllocation(bool fails) {
    if (!options_.wholeRun) {
      faults::reset();
      if (fails) faults::failNth(FaultPoint::allocate, 1, ENOMEM);
    }
    markFaults();
  }

  // A fresh list from the two-argument constructor, through the platform heap.
  void rebuild(Slot& slot, bool mayFail) {
    const std::uint16_t elementSize =
        slot.fixedSize() ? kElementSizes[input_.range<std::size_t>(0, 7)] : 0;
    const std::uint16_t maxCount = maxCountFor(elementSize);
    const bool allocationFails = mayFail && input_.flag();
    slot.dropLooseNodes();
    slot.list.reset();
    beginOwnAllocation(allocationFails);
    if (slot.kind == Kind::picky) {
      PickyStringList* picky = new PickyStringList(maxCount);
      if (picky != nullptr) {
        picky->refuse = {kRefusals.make, kRefusals.store, kRefusals.fetch, kRefusals.release};
      }
      slot.list.reset(picky);
    } else {
      slot.list.reset(new CursorList(elementSize, maxCount));
    }
    const bool fired = firedNow();
    settleFaults();
    expect((slot.list == nullptr) == fired, "new CursorList ignored the heap");
    slot.model = ListModel(elementSize, maxCount,
                           slot.kind == Kind::picky ? kRefusals : RefusedFirstBytes{});
  }

  // A fresh fixed-size list copied from an array, its heap running out at the nth allocation.
  void buildFromArray(Slot& slot) {
    if (!slot.fixedSize()) return;
    const std::uint16_t elementSize =
        input_.flag() ? 0 : kElementSizes[input_.range<std::size_t>(0, 5)];
    const std::uint16_t count = input_.range<std::uint16_t>(0, elementSize > 16 ? 3 : 300);
    const bool nullArray = input_.rarely();
    const unsigned failingAllocation = input_.range<unsigned>(0, 310);
    std::vector<ListModel::Element> elements;
    // A block of exactly the array's bytes, so that the sanitizer build sees a read past it.
    std::unique_ptr<char[]> block(new char[std::size_t{count} * elementSize]);
    for (std::uint16_t i = 0; i < count && elementSize != 0; ++i) {
      elements.push_back({fixedData(elementSize), nullptr});
      std::memcpy(block.get() + std::size_t{i} * elementSize, elements.back().bytes.data(),
                  elementSize);
    }
    slot.dropLooseNodes();
    slot.list.reset();
    if (!options_.wholeRun) {
      faults::reset();
      if (failingAllocation != 0) {
        faults::failNth(FaultPoint::allocate, failingAllocation, ENOMEM);
      }
    }
    markFaults();
    slot.list.reset(new CursorList(elementSize, count, nullArray ? nullptr : block.get()));
    const bool fired = firedNow();
    settleFaults();
    const bool usable = elementSize != 0 && count != 0 && !nullArray;
    slot.model = ListModel::fromArray(elementSize, usable, {});
    if (slot.list == nullptr) {
      expect(fired, "new CursorList failed with memory to spare");
      return;
    }
    if (!usable) return;
    // An exhausted heap ends the copying: the elements copied before it stay, in array order.
    const std::size_t copied = slot.list->count();
    if (!expect(copied <= elements.size(), "an array list holds more than the array")) return;
    if (!expect(fired ? copied < elements.size() : copied == elements.size(),
                fired ? "an array list copied on through an exhausted heap"
                      : "an array list lost elements with memory to spare")) {
      return;
    }
    elements.resize(copied);
    ListNode* node = slot.list->head();
    for (ListModel::Element& element : elements) {
      if (node == nullptr) break;
      element.node = node;
      node = node->nextLink;
    }
    slot.model = ListModel::fromArray(elementSize, true, std::move(elements));
  }

  // --- Arguments --------------------------------------------------------------------------

  std::string fixedData(std::size_t elementSize) {
    std::string data(elementSize, '\0');
    // The first byte decides the order; a few more make equal elements differ.
    data[0] = static_cast<char>(input_.range<int>(0, 3));
    for (std::size_t i = 1; i < elementSize && i < 4; ++i) {
      data[i] = static_cast<char>(input_.byte());
    }
    return data;
  }

  std::string stringData() {
    const std::size_t length = input_.range<std::size_t>(0, 6);
    std::string data;
    for (std::size_t i = 0; i < length; ++i) data += kStringBytes[input_.byte() & 7];
    return data;
  }

  // Data for the list's elements. An unusable fixed-size list (element size 0) takes one byte.
  std::string dataFor(const Slot& slot) {
    if (!slot.fixedSize()) return stringData();
    return fixedData(slot.model.elementSize == 0 ? 1 : slot.model.elementSize);
  }

  // Data for the list's elements, or now and then none, read in that order.
  std::optional<std::string> nullableData(const Slot& slot) {
    const bool none = input_.rarely();
    return unlessNull(none, dataFor(slot));
  }

  std::size_t position(const Slot& slot) {
    return input_.range<std::size_t>(0, slot.model.count() + 1);
  }

  int order() { return input_.range<int>(0, 2); }

  // Room for the largest element a buffer may receive.
  static std::size_t room(const Slot& slot) {
    if (slot.model.fixedSize()) return slot.model.elementSize;
    std::size_t longest = 0;
    for (const ListModel::Element& e : slot.model.elements) {
      longest = std::max(longest, e.bytes.size());
    }
    return longest + 1;
  }

  // A node for a node form: one of the caller's, or null now and then; with none to give, the
  // caller makes one, with data the input has no say in. False when that fails, which ends
  // the operation.
  bool pickNode(Slot& slot, std::optional<std::size_t>* loose, ListNode** node) {
    *loose = std::nullopt;
    *node = nullptr;
    std::vector<ListModel::Element>& pool = slot.model.looseNodes;
    if (!pool.empty()) {
      if (input_.rarely()) return true;
      *loose = input_.range<std::size_t>(0, pool.size() - 1);
      *node = pool[**loose].node;
      return true;
    }
    return makeOwnNode(slot, loose, node);
  }

  bool makeOwnNode(Slot& slot, std::optional<std::size_t>* loose, ListNode** node) {
    ++ownNodes_;
    std::string data;
    if (slot.fixedSize()) {
      if (slot.model.elementSize == 0) return true;  // an unusable list: a null node
      data.assign(slot.model.elementSize, '\0');
      data[0] = static_cast<char>(ownNodes_ % 4);
      if (data.size() > 1) data[1] = static_cast<char>(ownNodes_);
    } else {
      data.assign(1 + ownNodes_ % 3, kStringBytes[ownNodes_ % 8]);
    }
    markFaults();
    bool refusalPredicted = false;
    if (PickyStringList* picky = slot.picky()) {
      refusalPredicted = slot.model.refusesToMake(data);
      *node = picky->makeNode(data.c_str());
    } else {
      const std::size_t bytes =
          slot.fixedSize() ? slot.list->nodeSize() : sizeof(ListNode) + data.size() + 1;
      *node = static_cast<ListNode*>(platform::allocate(bytes));
      if (*node != nullptr) {
        (*node)->nextLink = nullptr;
        (*node)->prevLink = nullptr;
        std::memcpy(CursorList::elementOf(*node), data.c_str(),
                    data.size() + (slot.fixedSize() ? 0 : 1));
      }
    }
    if (*node == nullptr) {
      expect(refusalPredicted || firedNow(), "makeNode refused with memory to spare");
      return false;
    }
    if (!expect(!refusalPredicted, "makeNode took what it refuses")) {
      platform::release(*node);
      *node = nullptr;
      return false;
    }
    slot.model.looseNodes.push_back({data, *node});
    *loose = slot.model.looseNodes.size() - 1;
    return true;
  }

  // --- Operations -------------------------------------------------------------------------

  void run(Slot& slot) {
    CursorList& list = *slot.list;
    ListModel& model = slot.model;
    const bool fixedSize = slot.fixedSize();
    const char* const name = kOperationNames[operation_];
    switch (operation_) {
      case kSetOrder: {
        const int given = order();
        beginAttempt(slot);
        list.setOrder(orderFunction(fixedSize, given));
        model.setOrder(given);
        break;
      }
      case kClear:
        beginAttempt(slot);
        checkDone(slot, list.clear(), model.clear(), name);
        break;
      case kSeek: {
        const std::size_t to = position(slot);
        beginAttempt(slot);
        checkElement(slot, list.seek(static_cast<std::uint16_t>(to)), model.seek(to), name);
        break;
      }
      case kNext:
      case kPrev:
      case kPeekFront: {
        const bool use = !input_.flag();
        beginAttempt(slot);
        Buffer buffer(use, room(slot));
        void* element = operation_ == kNext   ? list.next(buffer.get())
                        : operation_ == kPrev ? list.prev(buffer.get())
                                              : list.peekFront(buffer.get());
        const Outcome o = operation_ == kNext   ? model.next(use)
                          : operation_ == kPrev ? model.prev(use)
                                                : model.peekFront(use);
        checkCopy(slot, buffer, checkElement(slot, element, o, name), o.copied);
        break;
      }
      case kFetchAt: {
        const bool use = !input_.flag();
        const std::size_t at = position(slot);
        beginAttempt(slot);
        Buffer buffer(use, room(slot));
        const int done = list.fetchAt(buffer.get(), static_cast<std::uint16_t>(at));
        const Outcome o = model.fetchAt(use, at);
        checkDone(slot, done, o, name);
        checkCopy(slot, buffer, done != 0, o.copied);
        break;
      }
      case kStoreAt: {
        const bool none = input_.rarely();
        const std::size_t at = position(slot);
        const std::optional<std::string> data = unlessNull(none, dataFor(slot));
        beginAttempt(slot);
        const Passed passed(data, model.fixedSize());
        checkDone(slot, list.storeAt(passed.get(), static_cast<std::uint16_t>(at)),
                  model.storeAt(data, at), name);
        break;
      }
      case kUnlinkCurrent:
      case kUnlinkFront: {
        beginAttempt(slot);
        ListNode* node = operation_ == kUnlinkCurrent ? list.unlinkCurrent() : list.unlinkFront();
        checkUnlinked(slot, node,
                      operation_ == kUnlinkCurrent ? model.unlinkCurrent() : model.unlinkFront());
        break;
      }
      case kRemoveCurrent:
      case kPopFront: {
        const bool use = !input_.flag();
        beginAttempt(slot);
        Buffer buffer(use, room(slot));
        const int done = operation_ == kRemoveCurrent ? list.removeCurrent(buffer.get())
                                                      : list.popFront(buffer.get());
        const Outcome o =
            operation_ == kRemoveCurrent ? model.removeCurrent(use) : model.popFront(use);
        checkDone(slot, done, o, name);
        checkCopy(slot, buffer, done != 0, o.copied);
        break;
      }
      case kFindFirst:
      case kFindNext:
      case kFindLast:
      case kFindPrev:
      case kInsertAfter:
      case kInsertSorted:
      case kPushFront:
      case kPushBack: {
        const std::optional<std::string> data = nullableData(slot);
        beginAttempt(slot);
        const bool search = operation_ >= kFindFirst && operation_ <= kFindPrev;
        callWithData(slot,
                     search ? kSearches[operation_ - kFindFirst]
                            : kDataInsertions[static_cast<int>(placeOf(operation_))],
                     data);
        break;
      }
      case kInsertAfterNode:
      case kInsertSortedNode:
      case kPushFrontNode:
      case kPushBackNode: {
        std::optional<std::size_t> loose;
        ListNode* node = nullptr;
        if (!pickNode(slot, &loose, &node)) {
          // Making the caller's own node failed: nothing else happened.
          checkState(slot);
          return;
        }
        beginAttempt(slot);
        insertNode(slot, placeOf(operation_), node, loose);
        break;
      }
      case kSort: {
        const int given = order();
        beginAttempt(slot);
        checkDone(slot, list.sort(orderFunction(fixedSize, given)), model.sort(given), name);
        break;
      }
      case kToArray: {
        beginAttempt(slot);
        auto* block = static_cast<unsigned char*>(list.toArray());
        const Outcome o = model.toArray();
        if (agree(slot, block != nullptr, o, name) && block != nullptr) {
          expect(std::memcmp(block, o.copied->data(), o.copied->size()) == 0,
                 "toArray copied another element");
        }
        platform::release(block);
        break;
      }
      case kToPointerArray: {
        beginAttempt(slot);
        void** array = list.toPointerArray();
        if (agree(slot, array != nullptr, model.toPointerArray(), name) && array != nullptr) {
          std::size_t i = 0;
          for (; i < model.count(); ++i) {
            if (array[i] != CursorList::elementOf(model.elements[i].node)) break;
          }
          expect(i == model.count() && array[i] == nullptr,
                 "toPointerArray lists other pointers than the elements' and a null");
        }
        platform::release(array);
        break;
      }
      case kReleaseNode: {
        std::vector<ListModel::Element>& pool = model.looseNodes;
        if (pool.empty() || input_.rarely()) return;
        const std::size_t i = input_.range<std::size_t>(0, pool.size() - 1);
        platform::release(pool[i].node);
        pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
      case kManyInsertions: {
        // Many insertions at one place, so that lists grow past the index's thresholds; each
        // is judged on its own.
        const unsigned insertions = input_.range<unsigned>(1, 100);
        const auto how = static_cast<Insertion>(input_.range<int>(0, 3));
        if (options_.trace) {
          std::fprintf(stderr, "  %u times %s\n", insertions,
                       kDataInsertions[static_cast<int>(how)].name);
        }
        for (unsigned i = 0; i < insertions && model.count() < kBulkLimit && !failed(); ++i) {
          const std::string data = dataFor(slot);
          beginAttempt(slot);
          callWithData(slot, kDataInsertions[static_cast<int>(how)], data);
          endAttempt(slot);
        }
        return;
      }
      default:
        return;
    }
    endAttempt(slot);
  }

  // One search or insertion with `data` (nullopt: a null pointer).
  void callWithData(Slot& slot, const DataCall& call, const std::optional<std::string>& data) {
    const Passed passed(data, slot.model.fixedSize());
    void* element = ((*slot.list).*call.list)(passed.get());
    checkElement(slot, element, (slot.model.*call.model)(data), call.name);
  }

  // One insertion of `node`, the caller's own (`loose` in the model) or null, at the place `how`
  // names. A node the list refuses stays the caller's; one it takes is the list's now, linked
  // as it is, not copied.
  void insertNode(Slot& slot, Insertion how, ListNode* node, std::optional<std::size_t> loose) {
    const NodeCall& call = kNodeInsertions[static_cast<int>(how)];
    void* element = ((*slot.list).*call.list)(node);
    checkElement(slot, element, (slot.model.*call.model)(loose), call.name);
  }

  InputBytes& input_;
  const ProgramOptions& options_;
  ProgramReport& report_;
  Slot slots_[3];
  unsigned slotIndex_ = 0;
  unsigned operation_ = kNewList;
  ListModel before_{0, 0};             // the model as it was when the call being judged began
  bool firedBefore_ = false;           // whether an injected failure had come by then
  unsigned callsBefore_ = 0;           // and how many allocations had been asked for
  bool everyAllocationFails_ = false;  // while the operation runs
  unsigned ownNodes_ = 0;              // nodes the caller has made, for their data
};

}  // namespace

namespace {

ProgramReport run(InputBytes& input, unsigned steps, const ProgramOptions& options) {
  ProgramReport report;
  faults::reset();
  if (options.wholeRun && options.failingAllocation != 0) {
    faults::failNth(FaultPoint::allocate, options.failingAllocation, ENOMEM);
  }
  {
    Session session(input, options, report);
    while (report.failure.empty() && report.steps < steps && !input.empty()) session.step();
    if (options.wholeRun) report.allocations = faults::callsSoFar();
  }
  faults::reset();
  return report;
}

}  // namespace

ProgramReport runListProgram(const std::uint8_t* data, std::size_t size,
                             const ProgramOptions& options) {
  InputBytes input(data, size);
  return run(input, kMaxSteps, options);
}

ProgramReport runGeneratedProgram(ByteSource& source, unsigned steps,
                                  std::vector<std::uint8_t>* program,
                                  const ProgramOptions& options) {
  std::vector<std::uint8_t> read;
  InputBytes input(source, read);
  const ProgramReport report = run(input, steps, options);
  // runListProgram reads from the end.
  program->assign(read.rbegin(), read.rend());
  return report;
}

}  // namespace ferrow::list_testing
