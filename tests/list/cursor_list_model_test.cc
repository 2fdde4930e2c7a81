// Random sequences of every list operation, run side by side against ListModel. After each step
// the list must match the model in its result, what it copied out, its nodes and their order,
// its cursor, its flags, the compare calls made (contents and order), the allocations and the
// element operations called, and it must keep every invariant, the index of positions agreeing
// with the links among them. Each short sequence then runs again once for each of its
// allocations, with that one failing.
//
// Short sequences keep lists below the size at which the list builds its index of positions and
// so cover the walk; long ones, heavy with insertions, take lists past it and through several
// growths of the index, and run again with each growth failing and with a few other allocations
// failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "list/cursor_list.h"
#include "platform/faults.h"
#include "platform/heap.h"
#include "tests/list/list_model.h"
#include "tests/list/list_test_support.h"
#include "tests/list/picky_string_list.h"

namespace ferrow::list_testing {

void PrintTo(const CompareCall& call, std::ostream* out) {
  *out << "order " << call.order << " (" << ::testing::PrintToString(call.listElement) << ", "
       << ::testing::PrintToString(call.other) << ")";
}

void PrintTo(const ElementCalls& calls, std::ostream* out) {
  *out << "make " << calls.make << ", store " << calls.store << ", fetch " << calls.fetch
       << ", release " << calls.release;
}

namespace {

constexpr unsigned kSequences = 600;  // short ones of each kind, fixed-size and string
constexpr unsigned kSteps = 40;
constexpr unsigned kLongSequences = 10;  // of each kind
constexpr unsigned kLongSteps = 300;
constexpr unsigned kLongestArray = 200;  // elements a long sequence's list may start with
constexpr unsigned kOtherFailuresOfLongSequences = 2;
constexpr unsigned kFirstSeed = 20240601;

// The compare calls the list makes, recorded by content; off while the invariant check runs.
struct CompareRecorder {
  bool on = true;
  std::uint16_t elementSize = 0;
  std::vector<CompareCall> calls;
};
CompareRecorder recorder;

std::string contentsOf(const void* element) {
  const auto* bytes = static_cast<const char*>(element);
  return recorder.elementSize != 0 ? std::string(bytes, recorder.elementSize) : std::string(bytes);
}

template <int kOrder>
std::int16_t recordedCompare(const void* listElement, const void* other) {
  const std::string a = contentsOf(listElement);
  const std::string b = contentsOf(other);
  if (recorder.on) recorder.calls.push_back({kOrder, a, b});
  return modelCompare(kOrder, recorder.elementSize != 0, a, b);
}

CompareFunction orderFunction(int order) {
  switch (order) {
    case 1:
      return recordedCompare<1>;
    case 2:
      return recordedCompare<2>;
    default:
      return nullptr;
  }
}

enum class Op {
  seek, next, prev, fetchAt, storeAt, unlinkCurrent, removeCurrent, insertAfter,
  insertAfterNode, insertSorted, insertSortedNode, sort, setOrder, popFront, unlinkFront, clear,
  findFirst, findNext, findLast, findPrev, pushFront, pushBack, pushFrontNode, pushBackNode,
  peekFront, toArray, toPointerArray,
};
const char* const kOpNames[] = {
    "seek", "next", "prev", "fetchAt", "storeAt", "unlinkCurrent", "removeCurrent",
    "insertAfter", "insertAfterNode", "insertSorted", "insertSortedNode", "sort", "setOrder",
    "popFront", "unlinkFront", "clear", "findFirst", "findNext", "findLast", "findPrev",
    "pushFront", "pushBack", "pushFrontNode", "pushBackNode", "peekFront", "toArray",
    "toPointerArray",
};
constexpr unsigned kOpCount = sizeof kOpNames / sizeof kOpNames[0];
// How often each operation comes up; insertions a little more, so that lists grow.
const unsigned kOpWeights[] = {2, 3, 3, 2, 2, 1, 2, 3, 2, 4, 2, 1, 1, 1, 1, 1,
                               2, 2, 2, 2, 3, 3, 1, 1, 1, 1, 1};
// Long sequences: insertions far more often than removals and clear, so that lists outgrow the
// walk, while every operation still comes up.
const unsigned kGrowingOpWeights[] = {4, 6, 6, 4, 4, 2, 4, 14, 4, 20, 4, 1, 2, 2, 2, 1,
                                      4, 4, 4, 4, 14, 14, 2, 2, 2, 1, 1};
static_assert(sizeof kOpWeights / sizeof kOpWeights[0] == kOpCount);
static_assert(sizeof kGrowingOpWeights / sizeof kGrowingOpWeights[0] == kOpCount);

struct Sequence {
  unsigned seed;
  bool strings;
  bool growing;                // a long sequence whose lists outgrow the walk
  unsigned failingAllocation;  // 0: none fails
};

std::ostream& operator<<(std::ostream& out, const Sequence& s) {
  return out << (s.growing ? "long " : "") << (s.strings ? "string" : "fixed-size")
             << " sequence, seed " << s.seed << ", failing allocation " << s.failingAllocation;
}

// What a clean run of a sequence did, for the runs with one allocation failing.
struct RunRecord {
  unsigned allocations = 0;
  std::vector<unsigned> indexGrowths;  // the allocations that grew the index
  std::size_t largestIndexRoom = 0;
};

class ModelRun {
 public:
  explicit ModelRun(const Sequence& sequence)
      : sequence_(sequence), random_(sequence.seed), model_(0, 0, 0) {}

  // Runs the sequence; what it allocated, for the sweep.
  RunRecord run() {
    platform::faults::reset();
    if (sequence_.failingAllocation != 0) {
      platform::faults::failNth(platform::FaultPoint::allocate, sequence_.failingAllocation,
                                ENOMEM);
    }
    recorder = CompareRecorder{};
    recorder.elementSize = sequence_.strings ? 0 : 2;
    construct();
    if (::testing::Test::HasFailure()) return {};
    RunRecord record;
    const unsigned steps = sequence_.growing ? kLongSteps : kSteps;
    for (unsigned step = 0; step < steps; ++step) {
      const Op op = pickOp();
      model_.compares.clear();
      model_.calls = {};
      recorder.calls.clear();
      if (picky_) {
        picky_->calls = {};
        pickRefusals();
      }
      runStep(op);
      checkState();
      if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << "at step " << step << ", " << kOpNames[static_cast<int>(op)];
        return {};
      }
      record.largestIndexRoom = std::max(record.largestIndexRoom, model_.indexRoom);
    }
    EXPECT_EQ(sequence_.failingAllocation != 0 &&
                  model_.allocations >= sequence_.failingAllocation,
              platform::faults::fired());
    for (const ListModel::Element& loose : model_.looseNodes) platform::release(loose.node);
    record.allocations = model_.allocations;
    record.indexGrowths = model_.indexGrowths;
    return record;
  }

 private:
  unsigned below(unsigned n) { return static_cast<unsigned>(random_() % n); }
  bool chance(unsigned oneIn) { return below(oneIn) == 0; }

  void construct() {
    const std::uint16_t shortCapacities[] = {3, 8, 40};
    const std::uint16_t longCapacities[] = {100, 300, 65535};
    const std::uint16_t maxCount =
        (sequence_.growing ? longCapacities : shortCapacities)[below(3)];
    if (sequence_.strings) {
      model_ = ListModel(0, maxCount, sequence_.failingAllocation);
      list_ = &picky_.emplace(maxCount);
      // A long sequence's string list starts as long as an array list may.
      if (sequence_.growing) {
        for (unsigned i = below(kLongestArray); i != 0; --i) {
          const std::optional<std::string> d = someData();
          checkElement(list_->pushBack(bytesOf(d)), model_.pushBack(d));
        }
        checkState();
      }
      return;
    }
    model_ = ListModel(2, maxCount, sequence_.failingAllocation);
    if (!chance(3)) {
      list_ = &fixed_.emplace(2, maxCount);
      return;
    }
    std::vector<std::string> array(1 + below(sequence_.growing ? kLongestArray : 12));
    std::string bytes;
    for (std::string& element : array) {
      element = someData();
      bytes += element;
    }
    // A null array or a count of 0 would give an unusable list; those cases have direct tests.
    list_ = &fixed_.emplace(2, static_cast<std::uint16_t>(array.size()), bytes.data());
    model_.constructFromArray(array);
    const std::vector<ListNode*> nodes = nodesOf(*list_);
    ASSERT_EQ(model_.count(), nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) model_.elements[i].node = nodes[i];
    checkState();
  }

  Op pickOp() {
    const unsigned* weights = sequence_.growing ? kGrowingOpWeights : kOpWeights;
    unsigned total = 0;
    for (unsigned op = 0; op < kOpCount; ++op) total += weights[op];
    unsigned pick = below(total);
    int op = 0;
    while (pick >= weights[op]) pick -= weights[op++];
    return static_cast<Op>(op);
  }

  // Element data: fixed-size elements are a key byte and a tag byte that tells equal keys
  // apart; strings are one or two letters, equal when they differ in case only.
  std::optional<std::string> data() {
    if (chance(10)) return std::nullopt;
    if (!sequence_.strings) {
      return std::string{static_cast<char>('a' + below(5)), static_cast<char>(++tag_)};
    }
    static const char kLetters[] = "aAbBcCd";
    std::string text(1 + below(2), ' ');
    for (char& c : text) c = kLetters[below(7)];
    return text;
  }
  std::string someData() {
    std::optional<std::string> d = data();
    while (!d) d = data();
    return *d;
  }

  void pickRefusals() {
    static const char kFirst[] = "aAbBcCd";
    RefusedFirstBytes refuse;
    for (char* which : {&refuse.make, &refuse.store, &refuse.fetch, &refuse.release}) {
      if (chance(6)) *which = kFirst[below(7)];
    }
    model_.refuse = refuse;
    picky_->refuse = {refuse.make, refuse.store, refuse.fetch, refuse.release};
  }

  std::uint16_t position() { return static_cast<std::uint16_t>(below(list_->count() + 2)); }

  // The buffer an operation copies into, or null; a canary marks what was not written.
  static constexpr unsigned char kCanary = 0xEE;
  unsigned char buffer_[16];
  void* buffer(bool use) {
    std::memset(buffer_, kCanary, sizeof buffer_);
    return use ? buffer_ : nullptr;
  }

  void checkBuffer(const std::optional<std::string>& copied) {
    if (!copied) {
      for (unsigned char byte : buffer_) ASSERT_EQ(kCanary, byte) << "the buffer was written";
      return;
    }
    const std::size_t length = copied->size();
    if (sequence_.strings) {
      EXPECT_EQ(*copied, std::string(reinterpret_cast<const char*>(buffer_)));
      EXPECT_EQ(kCanary, buffer_[length + 1]) << "copied past the terminator";
    } else {
      EXPECT_EQ(*copied, std::string(reinterpret_cast<const char*>(buffer_), length));
      EXPECT_EQ(kCanary, buffer_[length]) << "copied past the element";
    }
  }

  void checkElement(void* result, const Prediction& p) {
    if (p.value == 0) {
      EXPECT_EQ(nullptr, result);
      return;
    }
    ASSERT_NE(nullptr, result);
    ASSERT_GE(p.at, 1u);
    ListModel::Element& element = model_.elements[p.at - 1];
    if (p.madeNode) element.node = CursorList::nodeOf(result);
    EXPECT_EQ(CursorList::elementOf(element.node), result) << "not the element at " << p.at;
  }

  void checkNode(ListNode* result, const Prediction& p) {
    EXPECT_EQ(p.node, result);
    if (result != nullptr) {
      EXPECT_EQ(nullptr, result->nextLink);
      EXPECT_EQ(nullptr, result->prevLink);
    }
  }

  // A node for a node form: a loose one, a null one, or one the test makes now. False when
  // making one failed as predicted, which ends the step.
  bool pickNode(std::optional<std::size_t>* loose, ListNode** node) {
    *loose = std::nullopt;
    *node = nullptr;
    if (!model_.looseNodes.empty() && !chance(3)) {
      *loose = below(static_cast<unsigned>(model_.looseNodes.size()));
      *node = model_.looseNodes[**loose].node;
      return true;
    }
    if (chance(8)) return true;
    const std::optional<std::string> bytes = someData();
    const bool predicted = model_.makeOwnNode(*bytes);
    if (sequence_.strings) {
      *node = picky_->makeNode(bytes->c_str());
    } else {
      *node = static_cast<ListNode*>(platform::allocate(list_->nodeSize()));
      if (*node != nullptr) std::memcpy(CursorList::elementOf(*node), bytes->data(), 2);
    }
    EXPECT_EQ(predicted, *node != nullptr);
    if (*node == nullptr) return false;
    model_.looseNodes.push_back({*bytes, *node});
    *loose = model_.looseNodes.size() - 1;
    return true;
  }

  const void* bytesOf(const std::optional<std::string>& d) {
    return d ? static_cast<const void*>(d->c_str()) : nullptr;
  }

  void runStep(Op op) {
    CursorList& list = *list_;
    const bool useBuffer = !chance(4);
    void* out = buffer(useBuffer);
    switch (op) {
      case Op::seek: {
        const std::uint16_t at = position();
        checkElement(list.seek(at), model_.seek(at));
        break;
      }
      case Op::next: {
        void* result = list.next(out);
        const Prediction p = model_.next(useBuffer);
        checkElement(result, p);
        checkBuffer(p.copied);
        break;
      }
      case Op::prev: {
        void* result = list.prev(out);
        const Prediction p = model_.prev(useBuffer);
        checkElement(result, p);
        checkBuffer(p.copied);
        break;
      }
      case Op::fetchAt: {
        const std::uint16_t at = position();
        const int result = list.fetchAt(out, at);
        const Prediction p = model_.fetchAt(useBuffer, at);
        EXPECT_EQ(p.value, result);
        checkBuffer(p.copied);
        break;
      }
      case Op::storeAt: {
        const std::uint16_t at = position();
        const std::optional<std::string> d = data();
        EXPECT_EQ(model_.storeAt(d, at).value, list.storeAt(bytesOf(d), at));
        break;
      }
      case Op::unlinkCurrent:
        checkNode(list.unlinkCurrent(), model_.unlinkCurrent());
        break;
      case Op::removeCurrent: {
        const int result = list.removeCurrent(out);
        const Prediction p = model_.removeCurrent(useBuffer);
        EXPECT_EQ(p.value, result);
        checkBuffer(p.copied);
        break;
      }
      case Op::insertAfter: {
        const std::optional<std::string> d = data();
        void* result = list.insertAfter(bytesOf(d));
        checkElement(result, model_.insertAfter(d));
        break;
      }
      case Op::insertSorted: {
        const std::optional<std::string> d = data();
        void* result = list.insertSorted(bytesOf(d));
        checkElement(result, model_.insertSorted(d));
        break;
      }
      case Op::insertAfterNode:
      case Op::insertSortedNode:
      case Op::pushFrontNode:
      case Op::pushBackNode: {
        std::optional<std::size_t> loose;
        ListNode* node = nullptr;
        if (!pickNode(&loose, &node)) break;
        // The recorded calls start here: making the test's own node is not the operation.
        model_.calls = {};
        if (picky_) picky_->calls = {};
        if (op == Op::insertAfterNode) {
          checkElement(list.insertAfterNode(node), model_.insertAfterNode(loose));
        } else if (op == Op::insertSortedNode) {
          checkElement(list.insertSortedNode(node), model_.insertSortedNode(loose));
        } else if (op == Op::pushFrontNode) {
          checkElement(list.pushFrontNode(node), model_.pushFrontNode(loose));
        } else {
          checkElement(list.pushBackNode(node), model_.pushBackNode(loose));
        }
        break;
      }
      case Op::sort: {
        const int given = static_cast<int>(below(3));
        EXPECT_EQ(model_.sort(given).value, list.sort(orderFunction(given)));
        break;
      }
      case Op::setOrder: {
        const int given = static_cast<int>(below(3));
        list.setOrder(orderFunction(given));
        model_.setOrder(given);
        break;
      }
      case Op::popFront: {
        const int result = list.popFront(out);
        const Prediction p = model_.popFront(useBuffer);
        EXPECT_EQ(p.value, result);
        checkBuffer(p.copied);
        break;
      }
      case Op::unlinkFront:
        checkNode(list.unlinkFront(), model_.unlinkFront());
        break;
      case Op::clear:
        EXPECT_EQ(model_.clear().value, list.clear());
        break;
      case Op::findFirst:
      case Op::findNext:
      case Op::findLast:
      case Op::findPrev: {
        const std::optional<std::string> key =
            chance(12) ? std::nullopt : std::optional<std::string>(someData());
        if (op == Op::findFirst) {
          checkElement(list.findFirst(bytesOf(key)), model_.findFirst(key));
        } else if (op == Op::findNext) {
          checkElement(list.findNext(bytesOf(key)), model_.findNext(key));
        } else if (op == Op::findLast) {
          checkElement(list.findLast(bytesOf(key)), model_.findLast(key));
        } else {
          checkElement(list.findPrev(bytesOf(key)), model_.findPrev(key));
        }
        break;
      }
      case Op::pushFront: {
        const std::optional<std::string> d = data();
        void* result = list.pushFront(bytesOf(d));
        checkElement(result, model_.pushFront(d));
        break;
      }
      case Op::pushBack: {
        const std::optional<std::string> d = data();
        void* result = list.pushBack(bytesOf(d));
        checkElement(result, model_.pushBack(d));
        break;
      }
      case Op::peekFront: {
        void* result = list.peekFront(out);
        const Prediction p = model_.peekFront(useBuffer);
        checkElement(result, p);
        checkBuffer(p.copied);
        break;
      }
      case Op::toArray: {
        void* block = list.toArray();
        const Prediction p = model_.toArray();
        EXPECT_EQ(p.value != 0, block != nullptr);
        if (block != nullptr && p.copied) {
          EXPECT_EQ(*p.copied, std::string(static_cast<const char*>(block), p.copied->size()));
        }
        platform::release(block);
        break;
      }
      case Op::toPointerArray: {
        void** array = list.toPointerArray();
        EXPECT_EQ(model_.toPointerArray().value != 0, array != nullptr);
        if (array != nullptr) {
          for (std::size_t i = 0; i < model_.count(); ++i) {
            EXPECT_EQ(CursorList::elementOf(model_.elements[i].node), array[i]) << "entry " << i;
          }
          EXPECT_EQ(nullptr, array[model_.count()]);
        }
        platform::release(array);
        break;
      }
    }
  }

  void checkState() {
    const CursorList& list = *list_;
    recorder.on = false;
    const char* broken = list.brokenInvariant();
    recorder.on = true;
    ASSERT_EQ(nullptr, broken) << broken;

    // Whole vectors, compared once: the same nodes in the same order, holding the same bytes.
    const std::vector<ListNode*> nodes = nodesOf(list);
    std::vector<ListNode*> modelNodes;
    std::vector<std::string> bytes, modelBytes;
    for (const ListModel::Element& element : model_.elements) {
      modelNodes.push_back(element.node);
      modelBytes.push_back(element.bytes);
    }
    for (ListNode* node : nodes) bytes.push_back(contentsOf(CursorList::elementOf(node)));
    ASSERT_EQ(modelNodes, nodes);
    EXPECT_EQ(modelBytes, bytes);
    EXPECT_EQ(model_.cursor, list.cursorIndex());
    EXPECT_EQ(model_.cursor == 0 ? nullptr : nodes[model_.cursor - 1], list.cursor());
    EXPECT_EQ(model_.sorted, list.sorted());
    EXPECT_EQ(orderFunction(model_.order), list.compare());
    EXPECT_EQ(model_.maxCount, list.maxCount());
    std::size_t outOfOrder = 0;  // the first position out of order while sorted; 0: none
    if (model_.sorted && model_.order != 0) {
      for (std::size_t i = 1; i < model_.count() && outOfOrder == 0; ++i) {
        if (modelCompare(model_.order, !sequence_.strings, modelBytes[i - 1], modelBytes[i]) > 0) {
          outOfOrder = i + 1;
        }
      }
    }
    EXPECT_EQ(0u, outOfOrder) << "sorted, but out of order";
    EXPECT_EQ(model_.compares, recorder.calls);
    EXPECT_EQ(model_.allocations, platform::faults::callsSoFar());
    if (picky_) {
      const ElementCalls calls{picky_->calls.make, picky_->calls.store, picky_->calls.fetch,
                               picky_->calls.release};
      EXPECT_EQ(model_.calls, calls);
    }
  }

  Sequence sequence_;
  std::mt19937 random_;
  ListModel model_;
  // Destroyed before the model, in reverse order: the list frees its own nodes.
  std::optional<CursorList> fixed_;
  std::optional<PickyStringList> picky_;
  CursorList* list_ = nullptr;
  std::uint8_t tag_ = 0;
};

using CursorListModelTest = ListTest;

TEST_F(CursorListModelTest, RandomSequencesMatchTheModelWithEveryAllocationFailingInTurn) {
  unsigned sequences = 0;
  unsigned faultRuns = 0;
  for (bool strings : {false, true}) {
    for (unsigned i = 0; i < kSequences; ++i) {
      const Sequence clean{kFirstSeed + i, strings, false, 0};
      SCOPED_TRACE(::testing::Message() << clean);
      const RunRecord record = ModelRun(clean).run();
      ++sequences;
      if (HasFailure()) return;
      for (unsigned failing = 1; failing <= record.allocations; ++failing) {
        const Sequence faulty{clean.seed, strings, false, failing};
        SCOPED_TRACE(::testing::Message() << faulty);
        ModelRun(faulty).run();
        ++faultRuns;
        if (HasFailure()) return;
      }
    }
  }
  platform::faults::reset();
  std::cout << "[          ] " << sequences << " sequences, " << faultRuns
            << " reruns with one allocation failing\n";
}

TEST_F(CursorListModelTest, LongSequencesMatchTheModelThroughEveryGrowthOfTheIndex) {
  unsigned faultRuns = 0;
  unsigned growths = 0;
  std::size_t largestIndexRoom = 0;
  std::mt19937 pickFailures(kFirstSeed);
  for (bool strings : {false, true}) {
    for (unsigned i = 0; i < kLongSequences; ++i) {
      const Sequence clean{kFirstSeed + i, strings, true, 0};
      SCOPED_TRACE(::testing::Message() << clean);
      const RunRecord record = ModelRun(clean).run();
      if (HasFailure()) return;
      growths += static_cast<unsigned>(record.indexGrowths.size());
      largestIndexRoom = std::max(largestIndexRoom, record.largestIndexRoom);
      std::vector<unsigned> failures = record.indexGrowths;
      for (unsigned n = 0; n < kOtherFailuresOfLongSequences && record.allocations != 0; ++n) {
        failures.push_back(1 + static_cast<unsigned>(pickFailures() % record.allocations));
      }
      for (unsigned failing : failures) {
        const Sequence faulty{clean.seed, strings, true, failing};
        SCOPED_TRACE(::testing::Message() << faulty);
        ModelRun(faulty).run();
        ++faultRuns;
        if (HasFailure()) return;
      }
    }
  }
  platform::faults::reset();
  // The sequences must reach what they are for: lists past the walk, and an index that has
  // grown from a built one too.
  EXPECT_GE(growths, kLongSequences);
  EXPECT_GE(largestIndexRoom, 4 * PositionIndex::kWalkingLimit);
  std::cout << "[          ] " << 2 * kLongSequences << " long sequences, " << growths
            << " growths of the index, room for up to " << largestIndexRoom << " nodes, "
            << faultRuns << " reruns with one allocation failing\n";
}

}  // namespace
}  // namespace ferrow::list_testing
