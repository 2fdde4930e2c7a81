// Construction, capacity, insertion after the cursor and refusals on an exhausted heap.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "list/cursor_list.h"
#include "list/no_case_compare.h"
#include "platform/heap.h"
#include "tests/list/list_test_support.h"
#include "tests/list/picky_string_list.h"

namespace ferrow::list_testing {
namespace {

// Checks what a list accepts, copies and refuses by looking at return values, count, cursor,
// sorted flag and node order, with an EXPECT_INTACT pass to confirm that the links still agree.
// Refusals come from bad sizes, null data or nodes, a full list, or an allocation made to fail
// through platform::faults, which is armed just before the call under test. compareBytes serves as
// the order for these lists: it looks at the first byte only, and a difference of two unsigned
// chars lies within -255 to 255, so the cast to 16 bits loses nothing.
std::int16_t compareBytes(const void* a, const void* b) {
  return static_cast<std::int16_t>(*static_cast<const unsigned char*>(a) -
                                   *static_cast<const unsigned char*>(b));
}

using CursorListConstructionTest = ListTest;

TEST_F(CursorListConstructionTest, TakesSizesOrBecomesUnusable) {
  struct Case {
    std::uint16_t elementSize, maxCount;
    std::uint16_t wantMaxCount, wantElementSize;
    bool wantSorted;
  };
  const Case cases[] = {
      {0, 65535, 65535, 0, true},      // the driver's string list
      {4, 10, 10, 4, true},
      {65514, 2, 2, 65514, true},      // the largest element
      {65515, 10, 0, 0, false},        // too large: every field stays cleared
      {65535, 10, 0, 0, false},
      {8, 0, 0, 8, true},              // accepted, but holds nothing
  };
  // One buffer serves every case: it is at least as long as any element size in the table, and
  // with its last byte zero it is also a 65534-character string for the case of size 0.
  std::vector<unsigned char> data(65535, 'x');
  data.back() = '\0';  // a string for the string list too
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "elementSize " << c.elementSize << ", maxCount "
                                      << c.maxCount);
    CursorList list(c.elementSize, c.maxCount);
    EXPECT_EQ(c.wantMaxCount, list.maxCount());
    EXPECT_EQ(c.wantElementSize, list.elementSize());
    // A size of 0 is expected both for the string list, whose nodes vary in length, and for a
    // rejected element size. For size 4 the expectation is sizeof(ListNode) + 4.
    const std::size_t wantNodeSize =
        c.wantElementSize == 0 ? 0 : sizeof(ListNode) + c.wantElementSize;
    EXPECT_EQ(wantNodeSize, list.nodeSize());
    EXPECT_EQ(c.wantSorted, list.sorted());
    EXPECT_EQ(0, list.count());
    EXPECT_INTACT(list);

    const bool usable = c.wantMaxCount != 0;
    EXPECT_EQ(usable, list.insertAfter(data.data()) != nullptr);
    list.setOrder(compareBytes);
    EXPECT_EQ(usable, list.insertSorted(data.data()) != nullptr);
    // Both insertions must fit, so the smallest usable maxCount in the table is 2, which the
    // largest element's case fills exactly.
    EXPECT_EQ(usable ? 2 : 0, list.count());
    EXPECT_INTACT(list);
  }
}

TEST_F(CursorListConstructionTest, LargestElementIsAllocatedAndCopiedWhole) {
  constexpr std::size_t kSize = CursorList::kMaxElementSize;
  CursorList list(kSize, 2);
  // A node of this size does not fit 16 bits; a wrapped size would allocate a short node.
  EXPECT_GT(list.nodeSize(), 65535u);

  std::vector<unsigned char> data(kSize);
  // Since 7 is odd, the pattern runs through all 256 byte values before it repeats, so a copy
  // shifted by a few bytes would not compare equal.
  for (std::size_t i = 0; i < kSize; ++i) data[i] = static_cast<unsigned char>(i * 7 + 1);
  data[kSize - 1] = 0xA5;
  void* element = list.insertAfter(data.data());
  ASSERT_NE(nullptr, element);
  EXPECT_EQ(0, std::memcmp(element, data.data(), kSize));

  list.seek(0);
  // The extra byte at the end is a guard: next must leave its 0xEE alone.
  std::vector<unsigned char> copy(kSize + 1, 0xEE);
  ASSERT_EQ(element, list.next(copy.data()));
  EXPECT_EQ(0xA5, copy[kSize - 1]);
  EXPECT_EQ(0xEE, copy[kSize]);  // exactly elementSize bytes, no more
  EXPECT_EQ(0, std::memcmp(copy.data(), data.data(), kSize));

  std::vector<unsigned char> popped(kSize);
  EXPECT_EQ(1, list.popFront(popped.data()));
  EXPECT_EQ(data, popped);
  EXPECT_INTACT(list);
}

TEST_F(CursorListConstructionTest, HeapListComesFromPlatformHeap) {
  platform::faults::failNth(platform::FaultPoint::allocate, 1, ENOMEM);
  // A new expression yields null, and skips the constructor, only when the class's operator new is
  // declared non-throwing; a throwing one would have to report failure by exception.
  EXPECT_EQ(nullptr, new CursorList(0, 5));
  EXPECT_TRUE(platform::faults::fired());

  platform::faults::reset();
  CursorList* list = new CursorList(0, 5);
  ASSERT_NE(nullptr, list);
  fill(*list, {"a", "b"});
  EXPECT_EQ(2, list->count());
  delete list;  // frees its nodes too; the sanitizer build's leak check would see any left
}

using CursorListInsertTest = ListTest;

TEST_F(CursorListInsertTest, InsertAfterLinksAtHeadTailAndMiddle) {
  PickyStringList list;
  struct Step {
    std::uint16_t cursorAt;
    const char* data;
    Strings want;
    std::uint16_t wantIndex;
  };
  // The steps build on one another: each starts from the list the previous one left, so reordering
  // them changes every expected result. With "a", "b" and the cursor at 2, "d" lands at position 3
  // and the cursor moves onto it.
  const Step steps[] = {
      {0, "b", {"b"}, 1},                  // empty list: the node is head and tail
      {0, "a", {"a", "b"}, 1},             // no cursor: in front
      {2, "d", {"a", "b", "d"}, 3},        // on the tail: becomes the tail
      {2, "c", {"a", "b", "c", "d"}, 3},   // in the middle
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.data);
    list.seek(step.cursorAt);
    void* element = list.insertAfter(step.data);
    ASSERT_NE(nullptr, element);
    EXPECT_NE(static_cast<const void*>(step.data), element);  // a copy, not the caller's string
    EXPECT_EQ(step.want, stringsOf(list));
    EXPECT_EQ(step.wantIndex, list.cursorIndex());
    EXPECT_EQ(list.cursor(), CursorList::nodeOf(element));
    // The flag stays false although the letters happen to stand in alphabetical order: insertAfter
    // places by cursor and vouches for no order.
    EXPECT_FALSE(list.sorted());
    EXPECT_INTACT(list);
  }
}

TEST_F(CursorListInsertTest, NullDataIsZerosForFixedSizeAndRefusedForStrings) {
  CursorList fixed(3, 5);
  const unsigned char* element = static_cast<unsigned char*>(fixed.insertAfter(nullptr));
  ASSERT_NE(nullptr, element);
  EXPECT_EQ(0, element[0] | element[1] | element[2]);

  PickyStringList strings;
  EXPECT_EQ(nullptr, strings.insertAfter(nullptr));
  // An order is set first, so that a missing one cannot be the reason for the refusal.
  strings.setOrder(compareNoCase);
  EXPECT_EQ(nullptr, strings.insertSorted(nullptr));
  fixed.setOrder(compareBytes);
  EXPECT_EQ(nullptr, fixed.insertSorted(nullptr));
  EXPECT_EQ(0, strings.count());
  // The one element is the zeroed one from insertAfter; the refused sorted insertion added
  // nothing.
  EXPECT_EQ(1, fixed.count());
  EXPECT_INTACT(fixed);
  EXPECT_INTACT(strings);
}

TEST_F(CursorListInsertTest, NodeMovesBetweenListsAndNullNodeIsRefused) {
  PickyStringList from, to;
  fill(from, {"a", "b"});
  fill(to, {"x"});
  EXPECT_EQ(nullptr, to.insertAfterNode(nullptr));
  to.setOrder(compareNoCase);
  EXPECT_EQ(nullptr, to.insertSortedNode(nullptr));

  // unlinkFront hands the node over without freeing it, so the same node, at the same address, can
  // go into the other list.
  ListNode* node = from.unlinkFront();
  ASSERT_NE(nullptr, node);
  to.seek(1);
  EXPECT_EQ(CursorList::elementOf(node), to.insertAfterNode(node));
  EXPECT_EQ((Strings{"x", "a"}), stringsOf(to));
  EXPECT_EQ((Strings{"b"}), stringsOf(from));
  EXPECT_INTACT(from);
  EXPECT_INTACT(to);
}

TEST_F(CursorListInsertTest, FullListRefusesEveryInsertionBeforeAllocating) {
  PickyStringList list(3);
  list.setOrder(compareNoCase);
  for (const char* s : {"a", "b", "c"}) ASSERT_NE(nullptr, list.insertSorted(s));
  list.seek(2);

  const unsigned callsBefore = platform::faults::callsSoFar();
  EXPECT_EQ(nullptr, list.insertAfter("d"));
  EXPECT_EQ(nullptr, list.insertSorted("d"));
  ListNode* own = list.makeNode("d");  // the caller's node, which a refusal leaves the caller's
  ASSERT_NE(nullptr, own);
  const unsigned callsWithOwnNode = platform::faults::callsSoFar();
  // The single extra call is makeNode's own, which shows that the two refused string insertions
  // before it never reached the heap.
  EXPECT_EQ(callsBefore + 1, callsWithOwnNode);
  EXPECT_EQ(nullptr, list.insertAfterNode(own));
  EXPECT_EQ(nullptr, list.insertSortedNode(own));
  EXPECT_EQ(callsWithOwnNode, platform::faults::callsSoFar());
  EXPECT_EQ(nullptr, own->nextLink);
  EXPECT_STREQ("d", text(CursorList::elementOf(own)));
  // No list took the node over, so the test has to free it.
  platform::release(own);

  EXPECT_EQ((Strings{"a", "b", "c"}), stringsOf(list));
  EXPECT_EQ(2, list.cursorIndex());
  EXPECT_INTACT(list);
}

TEST_F(CursorListInsertTest, ExhaustedHeapLeavesListUnchanged) {
  struct Case {
    const char* name;
    std::uint16_t elementSize;
    bool sortedInsertion;
  };
  const Case cases[] = {
      {"fixed insertAfter", 2, false},
      {"string insertAfter", 0, false},
      {"fixed insertSorted", 2, true},
      {"string insertSorted", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::faults::reset();
    CursorList list(c.elementSize, 10);
    // The two-byte elements hold a letter and its terminator, and compareBytes reads the letter,
    // so one order suits both kinds of list.
    list.setOrder(compareBytes);
    // Out of order and not yet sorted: a refused sorted insertion must not sort it either.
    for (const char* s : {"c", "a", "b"}) ASSERT_NE(nullptr, list.insertAfter(s));
    list.seek(2);
    // Comparing node addresses, not just contents, also shows up a node that was replaced or
    // moved.
    const std::vector<ListNode*> nodesBefore = nodesOf(list);

    // Armed only after the three elements are in, so that the first allocation to come is the one
    // made by the insertion under test.
    platform::faults::failNth(platform::FaultPoint::allocate, 1, ENOMEM);
    void* result = c.sortedInsertion ? list.insertSorted("d") : list.insertAfter("d");
    EXPECT_EQ(nullptr, result);
    EXPECT_TRUE(platform::faults::fired());
    EXPECT_EQ(nodesBefore, nodesOf(list));
    EXPECT_EQ((std::vector<char>{'c', 'a', 'b'}), elementsOf<char>(list));
    EXPECT_EQ(2, list.cursorIndex());
    EXPECT_FALSE(list.sorted());
    EXPECT_INTACT(list);

    // The same call goes through once the heap has memory again.
    result = c.sortedInsertion ? list.insertSorted("d") : list.insertAfter("d");
    // No reset is needed before the retry, as only the first allocation was set to fail and that
    // failure has been used up.
    EXPECT_NE(nullptr, result);
    EXPECT_EQ(4, list.count());
    EXPECT_INTACT(list);
  }
}

}  // namespace
}  // namespace ferrow::list_testing
