// Ordering: sorted insertion and sort.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "list/cursor_list.h"
#include "list/no_case_compare.h"
#include "platform/heap.h"
#include "tests/list/list_test_support.h"
#include "tests/list/picky_string_list.h"

namespace ferrow::list_testing {
namespace {

// An element ordered by key alone; seq tells equal keys apart.
struct Item {
  std::uint16_t key;
  std::uint16_t seq;
  // Equality includes seq although the ordering ignores it, so comparing whole vectors also
  // catches two equal keys that have changed places.
  bool operator==(const Item& other) const { return key == other.key && seq == other.seq; }
};

// What the compare functions below saw, for checks on how the list calls them.
struct CompareLog {
  const CursorList* list = nullptr;  // when set, checks that the first argument is its element
  unsigned calls = 0;
  unsigned wrongOrder = 0;  // calls whose first argument was not in the list, or the second was
};
// Shared by the whole file because a compare function receives only the two elements and has
// nowhere else to record what it saw.
CompareLog compareLog;

// Matches by address, not by value: an equal item stored outside the list does not count as held.
bool holds(const CursorList& list, const void* element) {
  for (ListNode* node = list.head(); node != nullptr; node = node->nextLink) {
    if (CursorList::elementOf(node) == element) return true;
  }
  return false;
}

std::uint16_t keyOf(const void* element) { return static_cast<const Item*>(element)->key; }

// The subtraction is done in int and then narrowed, so the sign is right only while keys differ by
// at most 32767. The keys used here stay below 13.
std::int16_t ascendingKey(const void* listElement, const void* other) {
  ++compareLog.calls;
  if (compareLog.list != nullptr &&
      (!holds(*compareLog.list, listElement) || holds(*compareLog.list, other))) {
    ++compareLog.wrongOrder;
  }
  return static_cast<std::int16_t>(keyOf(listElement) - keyOf(other));
}

// Swapping the operands reverses the order of different keys, while equal keys still give 0 and so
// remain ties.
std::int16_t descendingKey(const void* listElement, const void* other) {
  ++compareLog.calls;
  return static_cast<std::int16_t>(keyOf(other) - keyOf(listElement));
}

std::int16_t countedNoCase(const void* listElement, const void* other) {
  ++compareLog.calls;
  return compareNoCase(listElement, other);
}

class CursorListOrderTest : public ListTest {
 protected:
  void SetUp() override {
    ListTest::SetUp();
    // Without this, counts and the list pointer left by an earlier test would carry over into the
    // next one.
    compareLog = CompareLog{};
  }
};

// Reads the list as the driver does: seek(0), then next into a buffer until null.
Strings readInOrder(CursorList& list) {
  Strings strings;
  char buffer[64];
  // Insertion leaves the cursor on the new element, so it has to be taken off first for next to
  // begin at the head.
  list.seek(0);
  while (list.next(buffer) != nullptr) strings.emplace_back(buffer);
  return strings;
}

// Counts halvings until 1 is left: 300 goes 150, 75, 37, 18, 9, 4, 2, 1, giving 8. Both 0 and 1
// give 0, so the caller handles an empty list itself.
unsigned floorLog2(unsigned n) {
  unsigned log = 0;
  while (n > 1) {
    n /= 2;
    ++log;
  }
  return log;
}

TEST_F(CursorListOrderTest, NamesDifferingInCaseKeepTheirInsertionOrder) {
  PickyStringList list(65535);
  list.setOrder(compareNoCase);
  // Equal names arrive interleaved: the spellings of a.pkt come second, fourth and sixth. Each
  // must land behind its equals already in the list, which gives A.PKT, a.pkt, A.pkt.
  for (const char* name : {"b.pkt", "A.PKT", "c.pkt", "a.pkt", "B.PKT", "A.pkt"}) {
    SCOPED_TRACE(name);
    void* element = list.insertSorted(name);
    ASSERT_NE(nullptr, element);
    EXPECT_STREQ(name, text(element));
    EXPECT_EQ(list.cursor(), CursorList::nodeOf(element));
    EXPECT_TRUE(list.sorted());
    EXPECT_INTACT(list);
  }
  EXPECT_EQ((Strings{"A.PKT", "a.pkt", "A.pkt", "b.pkt", "B.PKT", "c.pkt"}), readInOrder(list));
  EXPECT_INTACT(list);
}

TEST_F(CursorListOrderTest, BinarySearchPlacesEveryItemStablyWithFewComparisons) {
  CursorList list(sizeof(Item), 1000);
  list.setOrder(ascendingKey);
  compareLog.list = &list;
  std::vector<Item> inserted;
  unsigned seed = 12345;
  for (std::uint16_t seq = 0; seq < 300; ++seq) {
    // The fixed seed makes every run identical, and unsigned overflow simply wraps. The upper bits
    // are used because the low bits of such a generator repeat quickly. With 300 items on 13 keys,
    // some key must occur at least 24 times, so ties are plentiful.
    seed = seed * 1103515245u + 12345u;
    const Item item{static_cast<std::uint16_t>((seed >> 16) % 13), seq};
    const unsigned countBefore = list.count();
    const unsigned callsBefore = compareLog.calls;
    void* element = list.insertSorted(&item);
    ASSERT_NE(nullptr, element);
    inserted.push_back(item);
    // Each probe of a binary search at least halves what is left, so n elements need at most
    // floor(log2 n) + 1 comparisons: 1 for one element, 3 for seven, 9 for 299.
    const unsigned limit = countBefore == 0 ? 0 : floorLog2(countBefore) + 1;
    EXPECT_LE(compareLog.calls - callsBefore, limit) << "with " << countBefore << " elements";
    EXPECT_EQ(list.cursor(), CursorList::nodeOf(element));
  }
  EXPECT_EQ(0u, compareLog.wrongOrder);
  // Ends the argument check before EXPECT_INTACT, which compares two elements of the list with
  // each other, and drops the pointer before the local list is destroyed.
  compareLog.list = nullptr;
  // The expected result is built independently: a stable sort of the arrival order by key alone
  // leaves seq rising within each key.
  std::stable_sort(inserted.begin(), inserted.end(),
                   [](const Item& a, const Item& b) { return a.key < b.key; });
  EXPECT_EQ(inserted, elementsOf<Item>(list));
  EXPECT_INTACT(list);
}

TEST_F(CursorListOrderTest, FirstSortedInsertionAfterSetOrderSortsTheWholeList) {
  PickyStringList list;
  fill(list, {"c", "a", "b"});
  list.setOrder(compareNoCase);
  EXPECT_FALSE(list.sorted());
  EXPECT_EQ((Strings{"c", "a", "b"}), stringsOf(list));  // setOrder itself moves nothing

  // The list is still marked unsorted, so this call first turns c, a, b into a, b, c and then puts
  // "B" behind its equal "b", at position 3.
  void* element = list.insertSorted("B");
  ASSERT_NE(nullptr, element);
  EXPECT_EQ((Strings{"a", "b", "B", "c"}), stringsOf(list));
  EXPECT_EQ(3, list.cursorIndex());
  EXPECT_STREQ("B", text(element));
  EXPECT_TRUE(list.sorted());
  EXPECT_INTACT(list);
}

TEST_F(CursorListOrderTest, SortedInsertionNeedsACompareFunction) {
  PickyStringList list;
  const unsigned callsBefore = platform::faults::callsSoFar();
  EXPECT_EQ(nullptr, list.insertSorted("a"));
  EXPECT_EQ(callsBefore, platform::faults::callsSoFar());  // refused before allocating
  ListNode* node = list.makeNode("a");
  ASSERT_NE(nullptr, node);
  EXPECT_EQ(nullptr, list.insertSortedNode(node));
  // A refused node still belongs to the caller, so the test has to free it.
  platform::release(node);
  EXPECT_EQ(0, list.count());
}

TEST_F(CursorListOrderTest, SortInOrderOnlyRemovesTheCursor) {
  // The cast gives both entries one type, which the braced list needs. Null stands for the
  // installed function, so both passes ask for the order the list already has.
  for (CompareFunction given : {static_cast<CompareFunction>(nullptr), &countedNoCase}) {
    SCOPED_TRACE(given == nullptr ? "no function given" : "the installed function");
    PickyStringList list;
    list.setOrder(countedNoCase);
    for (const char* s : {"b", "a", "c"}) list.insertSorted(s);
    list.seek(2);
    const std::vector<ListNode*> nodes = nodesOf(list);
    // The insertions above compared too; only calls made by sort may count.
    compareLog.calls = 0;
    EXPECT_EQ(1, list.sort(given));
    EXPECT_EQ(0u, compareLog.calls);
    EXPECT_EQ(nodes, nodesOf(list));
    EXPECT_EQ(nullptr, list.cursor());
    EXPECT_EQ(&countedNoCase, list.compare());
    EXPECT_INTACT(list);
  }
}

TEST_F(CursorListOrderTest, SortByNewFunctionMovesNodesStably) {
  CursorList list(sizeof(Item), 100);
  list.setOrder(ascendingKey);
  const std::vector<Item> items = {{2, 0}, {1, 1}, {3, 2}, {1, 3}, {2, 4}, {3, 5}, {1, 6}};
  for (const Item& item : items) list.insertSorted(&item);
  list.seek(4);
  std::vector<ListNode*> nodesBefore = nodesOf(list);

  const unsigned callsBefore = platform::faults::callsSoFar();
  EXPECT_EQ(1, list.sort(descendingKey));
  EXPECT_EQ(callsBefore, platform::faults::callsSoFar());  // no allocation at all
  // Ties keep their earlier order, 2 before 5 and 1, 3, 6. Merely reversing the ascending list
  // would put 5 before 2 and fail here.
  EXPECT_EQ((std::vector<Item>{{3, 2}, {3, 5}, {2, 0}, {2, 4}, {1, 1}, {1, 3}, {1, 6}}),
            elementsOf<Item>(list));
  EXPECT_EQ(&descendingKey, list.compare());
  EXPECT_TRUE(list.sorted());
  EXPECT_EQ(nullptr, list.cursor());
  EXPECT_EQ(0, list.cursorIndex());
  EXPECT_INTACT(list);

  // The same nodes, relinked: nothing was copied or reallocated.
  std::vector<ListNode*> nodesAfter = nodesOf(list);
  // Ordering both vectors by address removes list position from the comparison, leaving only
  // whether the set of nodes is the same.
  std::sort(nodesBefore.begin(), nodesBefore.end());
  std::sort(nodesAfter.begin(), nodesAfter.end());
  EXPECT_EQ(nodesBefore, nodesAfter);
}

TEST_F(CursorListOrderTest, UnsortedListWithoutAnyFunctionIsLeftAsItWas) {
  PickyStringList list;
  fill(list, {"b", "a"});
  list.seek(2);
  // With neither an argument nor an installed function, sort reports 0 and keeps the cursor,
  // unlike a successful sort, which removes it.
  EXPECT_EQ(0, list.sort(nullptr));
  EXPECT_EQ((Strings{"b", "a"}), stringsOf(list));
  EXPECT_EQ(2, list.cursorIndex());
  EXPECT_FALSE(list.sorted());
  EXPECT_INTACT(list);

  EXPECT_EQ(1, list.sort(compareNoCase));
  EXPECT_EQ((Strings{"a", "b"}), stringsOf(list));
  EXPECT_EQ(0, list.cursorIndex());
  EXPECT_INTACT(list);
}

TEST_F(CursorListOrderTest, EmptyListSortsAtOnce) {
  PickyStringList fresh;
  EXPECT_EQ(1, fresh.sort(nullptr));  // sorted since construction, no function needed
  EXPECT_EQ(nullptr, fresh.compare());

  PickyStringList ordered;
  // Setting an order, even a null one, clears the sorted flag of an empty list, so the sort below
  // has both a flag to set and a function to install.
  ordered.setOrder(nullptr);
  EXPECT_FALSE(ordered.sorted());
  EXPECT_EQ(1, ordered.sort(compareNoCase));
  EXPECT_EQ(&compareNoCase, ordered.compare());
  EXPECT_TRUE(ordered.sorted());
  EXPECT_INTACT(ordered);
}

}  // namespace
}  // namespace ferrow::list_testing
