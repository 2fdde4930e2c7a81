// Construction from an array, pushing at both ends, peekFront and the two snapshots.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "list/cursor_list.h"
#include "list/no_case_compare.h"
#include "platform/heap.h"
#include "tests/list/list_test_support.h"
#include "tests/list/picky_string_list.h"

namespace ferrow::list_testing {
namespace {

// Reads the elements with memcpy, so they need not be aligned for a 16-bit load.
std::int16_t compareWords(const void* a, const void* b) {
  std::uint16_t x, y;
  std::memcpy(&x, a, 2);
  std::memcpy(&y, b, 2);
  // Returns a sign and not the difference, which may not fit the result: 40000 - 0 would turn into
  // -25536 in 16 bits and reverse the order.
  return static_cast<std::int16_t>(x < y ? -1 : x > y ? 1 : 0);
}

using CursorListArrayTest = ListTest;

TEST_F(CursorListArrayTest, CopiesTheArrayInOrderAndIsNotKnownToBeInOrder) {
  const std::vector<std::uint16_t> words = {50, 10, 40, 20, 30};
  CursorList list(2, 5, words.data());
  EXPECT_EQ(words, elementsOf<std::uint16_t>(list));
  // The array's count of 5 sets the initial contents, not the limit: the list can go on growing.
  EXPECT_EQ(65535, list.maxCount());
  EXPECT_EQ(2, list.elementSize());
  EXPECT_EQ(sizeof(ListNode) + 2, list.nodeSize());
  EXPECT_EQ(nullptr, list.cursor());
  // The constructor makes no claim about the order of what it copied; a sort has to establish it.
  EXPECT_FALSE(list.sorted());
  EXPECT_INTACT(list);

  list.setOrder(compareWords);
  // Once sorted the words read 10, 20, 30, 40, 50, and 25 belongs between 20 and 30.
  const std::uint16_t more = 25;
  ASSERT_NE(nullptr, list.insertSorted(&more));  // sorts the copied elements first
  EXPECT_EQ((std::vector<std::uint16_t>{10, 20, 25, 30, 40, 50}),
            elementsOf<std::uint16_t>(list));
}

TEST_F(CursorListArrayTest, BadArgumentsGiveAListThatRefusesEveryInsertion) {
  // Far shorter than the oversized case claims, so that case has to be turned down before anything
  // is read from the array.
  const char bytes[8] = "abcdefg";
  struct Case {
    const char* name;
    std::uint16_t elementSize, count;
    const void* array;
  };
  // 65515 is one more than the largest element size, 65514. An elementSize of 0 is refused in this
  // form, although the constructor without an array accepts it.
  const Case cases[] = {
      {"elementSize 0", 0, 3, bytes},
      {"count 0", 2, 0, bytes},
      {"null array", 2, 3, nullptr},
      {"oversized element", 65515, 1, bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CursorList list(c.elementSize, c.count, c.array);
    // Both the limit and the element size drop to 0, so the list counts as full from the start and
    // a later push has no room.
    EXPECT_EQ(0, list.maxCount());
    EXPECT_EQ(0, list.elementSize());
    EXPECT_EQ(0u, list.nodeSize());
    EXPECT_EQ(0, list.count());
    EXPECT_FALSE(list.sorted());
    EXPECT_EQ(nullptr, list.pushBack(bytes));
    EXPECT_EQ(nullptr, list.insertAfter(bytes));
    EXPECT_INTACT(list);
  }
}

TEST_F(CursorListArrayTest, ExhaustedHeapKeepsTheElementsCopiedBeforeIt) {
  const std::vector<std::uint16_t> words = {7, 8, 9};
  // Each element takes one allocation. If the second fails, only 7 is kept; the fourth is never
  // reached while three words are copied, so that pass keeps them all.
  for (unsigned failing = 1; failing <= 4; ++failing) {
    SCOPED_TRACE(::testing::Message() << "allocation " << failing << " fails");
    // Clears the failure armed by the previous pass, which may not have been used up.
    platform::faults::reset();
    platform::faults::failNth(platform::FaultPoint::allocate, failing, ENOMEM);
    CursorList list(2, 3, words.data());
    const std::size_t kept = std::min<std::size_t>(failing - 1, words.size());
    EXPECT_EQ(std::vector<std::uint16_t>(words.begin(), words.begin() + kept),
              elementsOf<std::uint16_t>(list));
    EXPECT_EQ(65535, list.maxCount());  // still usable
    EXPECT_INTACT(list);
  }
}

TEST_F(CursorListArrayTest, LargestElementsAreAllocatedAndCopiedWhole) {
  constexpr std::size_t kSize = CursorList::kMaxElementSize;
  std::vector<unsigned char> array(2 * kSize);
  // The pattern repeats every 251 bytes, and 65514 leaves 3 when divided by 251. The second
  // element therefore starts with 3 and the first with 0, so copying the wrong half would show.
  for (std::size_t i = 0; i < array.size(); ++i) array[i] = static_cast<unsigned char>(i % 251);
  CursorList list(kSize, 2, array.data());
  ASSERT_EQ(2, list.count());
  EXPECT_EQ(0, std::memcmp(CursorList::elementOf(list.head()), array.data(), kSize));
  EXPECT_EQ(0, std::memcmp(CursorList::elementOf(list.tail()), array.data() + kSize, kSize));

  EXPECT_EQ(nullptr, list.toArray());  // 131028 bytes
  // Drops the head without copying it out, which leaves a single element and brings the total
  // under the ceiling.
  ASSERT_EQ(1, list.popFront(nullptr));
  auto* block = static_cast<unsigned char*>(list.toArray());  // 65514: within the ceiling
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(0, std::memcmp(block, array.data() + kSize, kSize));
  // The block is a copy that belongs to the caller and is freed apart from the list.
  platform::release(block);
}

using CursorListPushTest = ListTest;

TEST_F(CursorListPushTest, PushingKeepsTheCursorOnItsElement) {
  struct Case {
    const char* name;
    // In the node form the caller makes the node first and hands it over; otherwise the list makes
    // it from the data.
    bool front, nodeForm;
    // Position 4 is "e" in b, c, d, e, f. A push at the front makes it the fifth element, while a
    // push at the back leaves its number alone.
    std::uint16_t cursorAt, wantCursor;
  };
  const Case cases[] = {
      {"pushFront", true, false, 4, 5},       {"pushFrontNode", true, true, 4, 5},
      {"pushFront, no cursor", true, false, 0, 0},
      {"pushBack", false, false, 4, 4},       {"pushBackNode", false, true, 4, 4},
      {"pushBack, no cursor", false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PickyStringList list;
    list.setOrder(compareNoCase);
    // Inserted in order so that the order is known beforehand; otherwise the sorted() check at the
    // end would prove nothing.
    for (const char* s : {"b", "c", "d", "e", "f"}) list.insertSorted(s);
    list.seek(c.cursorAt);
    ListNode* const cursorBefore = list.cursor();

    const char* data = c.front ? "a" : "z";
    void* element = nullptr;
    if (c.nodeForm) {
      ListNode* node = list.makeNode(data);
      ASSERT_NE(nullptr, node);
      element = c.front ? list.pushFrontNode(node) : list.pushBackNode(node);
      // The returned element lies inside the node that was passed in, so the node was linked as it
      // is and not copied.
      EXPECT_EQ(CursorList::elementOf(node), element);
    } else {
      element = c.front ? list.pushFront(data) : list.pushBack(data);
    }
    ASSERT_NE(nullptr, element);
    EXPECT_EQ(CursorList::elementOf(c.front ? list.head() : list.tail()), element);
    EXPECT_STREQ(data, text(element));
    EXPECT_EQ(c.front ? (Strings{"a", "b", "c", "d", "e", "f"})
                      : (Strings{"b", "c", "d", "e", "f", "z"}),
              stringsOf(list));
    EXPECT_EQ(cursorBefore, list.cursor());
    EXPECT_EQ(c.wantCursor, list.cursorIndex());
    EXPECT_FALSE(list.sorted());  // even though the order holds
    EXPECT_INTACT(list);
  }
}

TEST_F(CursorListPushTest, EmptyListGetsHeadAndTailAndLosesItsOrder) {
  for (bool front : {true, false}) {
    CursorList list(2, 5);
    ASSERT_TRUE(list.sorted());
    const std::uint16_t word = 1;
    void* element = front ? list.pushFront(&word) : list.pushBack(&word);
    ASSERT_NE(nullptr, element);
    EXPECT_EQ(list.head(), list.tail());
    EXPECT_EQ(list.head(), CursorList::nodeOf(element));
    // Unlike insertAfter, a push does not make the new element current, not even in an empty list.
    EXPECT_EQ(0, list.cursorIndex());
    EXPECT_FALSE(list.sorted());
    EXPECT_INTACT(list);
  }
}

TEST_F(CursorListPushTest, NullDataIsZerosForFixedSizeAndRefusedForStrings) {
  CursorList fixed(3, 5);
  // Both pushes are done, front first, before the loop looks at either element.
  for (void* element : {fixed.pushFront(nullptr), fixed.pushBack(nullptr)}) {
    ASSERT_NE(nullptr, element);
    const auto* bytes = static_cast<const unsigned char*>(element);
    // The bytes are joined with OR, which gives 0 only if all three are 0.
    EXPECT_EQ(0, bytes[0] | bytes[1] | bytes[2]);
  }
  EXPECT_EQ(2, fixed.count());

  PickyStringList strings;
  EXPECT_EQ(nullptr, strings.pushFront(nullptr));
  EXPECT_EQ(nullptr, strings.pushBack(nullptr));
  EXPECT_EQ(nullptr, strings.pushFrontNode(nullptr));
  EXPECT_EQ(nullptr, strings.pushBackNode(nullptr));
  // The null is turned down before the element operation that would build a node is asked.
  EXPECT_EQ(0u, strings.calls.make);
  EXPECT_EQ(0, strings.count());
  EXPECT_INTACT(strings);
}

TEST_F(CursorListPushTest, FullListRefusesEveryPushBeforeAllocating) {
  PickyStringList list(2);
  ASSERT_NE(nullptr, list.pushFront("a"));
  ASSERT_NE(nullptr, list.pushBack("b"));
  // Making a node does not depend on room in the list, so this succeeds although the list is
  // already full.
  ListNode* own = list.makeNode("c");
  ASSERT_NE(nullptr, own);

  // Taken after the last allocation that is meant to happen, so any heap call made by the four
  // refused pushes would show as a difference.
  const unsigned callsBefore = platform::faults::callsSoFar();
  list.calls = {};
  EXPECT_EQ(nullptr, list.pushFront("c"));
  EXPECT_EQ(nullptr, list.pushBack("c"));
  EXPECT_EQ(nullptr, list.pushFrontNode(own));
  EXPECT_EQ(nullptr, list.pushBackNode(own));
  EXPECT_EQ(callsBefore, platform::faults::callsSoFar());
  EXPECT_EQ(0u, list.calls.make);
  EXPECT_EQ((Strings{"a", "b"}), stringsOf(list));
  EXPECT_STREQ("c", text(CursorList::elementOf(own)));  // still the caller's
  // A refused node was never taken over, so the caller still has to free it.
  platform::release(own);
  EXPECT_INTACT(list);
}

TEST_F(CursorListPushTest, ExhaustedHeapOrRefusedMakeNodeLeavesTheListUnchanged) {
  for (bool front : {true, false}) {
    // With size 2, "a" and its terminator fill a fixed element; with size 0 the list holds
    // strings. The two take different ways to a new node, and both have to survive the failure.
    for (std::uint16_t elementSize : {std::uint16_t{2}, std::uint16_t{0}}) {
      SCOPED_TRACE(::testing::Message() << (front ? "pushFront" : "pushBack") << ", elementSize "
                                        << elementSize);
      platform::faults::reset();
      CursorList list(elementSize, 10);
      fill(list, {"a", "b", "c"});
      list.seek(2);
      const std::vector<ListNode*> nodes = nodesOf(list);
      // Armed after the filling, so the first allocation it counts is the one the push makes.
      platform::faults::failNth(platform::FaultPoint::allocate, 1, ENOMEM);
      EXPECT_EQ(nullptr, front ? list.pushFront("d") : list.pushBack("d"));
      EXPECT_TRUE(platform::faults::fired());
      EXPECT_EQ(nodes, nodesOf(list));
      EXPECT_EQ(2, list.cursorIndex());
      EXPECT_INTACT(list);
    }
  }
  PickyStringList picky;
  picky.refuse.make = 'x';
  EXPECT_EQ(nullptr, picky.pushFront("x"));
  EXPECT_EQ(nullptr, picky.pushBack("x"));
  EXPECT_EQ(0, picky.count());
  // A refusal concerns one element only and leaves the list usable.
  EXPECT_NE(nullptr, picky.pushBack("y"));
}

using CursorListPeekTest = ListTest;

TEST_F(CursorListPeekTest, ReadsTheHeadAndMovesNothing) {
  PickyStringList list;
  char buffer[8] = "unset";
  EXPECT_EQ(nullptr, list.peekFront(buffer));  // empty
  EXPECT_EQ(nullptr, list.peekFront(nullptr));

  list.setOrder(compareNoCase);
  for (const char* s : {"b", "a", "c"}) list.insertSorted(s);
  list.seek(2);
  EXPECT_EQ(CursorList::elementOf(list.head()), list.peekFront(nullptr));
  EXPECT_EQ(0u, list.calls.fetch);  // no buffer, no copy
  EXPECT_EQ(CursorList::elementOf(list.head()), list.peekFront(buffer));
  EXPECT_STREQ("a", buffer);

  // A refused copy gives null even though there is a head, so null from peekFront with a buffer
  // does not prove that the list is empty.
  list.refuse.fetch = 'a';
  std::strcpy(buffer, "unset");
  EXPECT_EQ(nullptr, list.peekFront(buffer));
  EXPECT_STREQ("unset", buffer);

  EXPECT_EQ(3, list.count());
  EXPECT_EQ(2, list.cursorIndex());
  EXPECT_TRUE(list.sorted());
  EXPECT_INTACT(list);

  CursorList fixed(3, 5);
  fixed.pushBack("xy");
  char bytes[5] = {'-', '-', '-', '-', '-'};
  EXPECT_NE(nullptr, fixed.peekFront(bytes));
  EXPECT_EQ(0, std::memcmp(bytes, "xy\0--", 5));
}

using CursorListSnapshotTest = ListTest;

TEST_F(CursorListSnapshotTest, ToArrayCopiesEveryElementUpToTheCeiling) {
  struct Case {
    std::uint16_t elementSize, count;
    bool fits;
  };
  // The ceiling is 65520 bytes in all, whatever the split: 16 × 4095 just fits, while 16 × 4096
  // and 4096 × 16 both come to 65536 and do not.
  const Case cases[] = {
      {16, 1, true},
      {16, 4095, true},    // 65520 bytes
      {16, 4096, false},   // 65536
      {16, 4097, false},   // 65552, which a 16-bit product would wrap to 16
      {4096, 16, false},
      {65514, 1, true},
      {1, 65520, true},
      {1, 65521, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " elements of " << c.elementSize);
    // One factor is widened first so that the product is computed in std::size_t.
    std::vector<unsigned char> array(std::size_t{c.elementSize} * c.count);
    for (std::size_t i = 0; i < array.size(); ++i) {
      array[i] = static_cast<unsigned char>(i * 13 / 7);
    }
    CursorList list(c.elementSize, c.count, array.data());
    ASSERT_EQ(c.count, list.count());
    // Gives the list a cursor, so that the check after the snapshot can tell whether the copying
    // walk moved it.
    list.seek(1);
    const bool sortedBefore = list.sorted();

    auto* block = static_cast<unsigned char*>(list.toArray());
    EXPECT_EQ(c.fits, block != nullptr);
    if (block != nullptr) {
      EXPECT_EQ(0, std::memcmp(block, array.data(), array.size()));
      platform::release(block);
    }
    EXPECT_EQ(1, list.cursorIndex());
    EXPECT_EQ(sortedBefore, list.sorted());
  }
}

TEST_F(CursorListSnapshotTest, ToArrayRefusesEmptyAndStringLists) {
  CursorList empty(16, 10);
  EXPECT_EQ(nullptr, empty.toArray());
  PickyStringList strings;
  // String elements differ in length, so a packed block would have no fixed step from one to the
  // next.
  fill(strings, {"a", "b"});
  EXPECT_EQ(nullptr, strings.toArray());
}

TEST_F(CursorListSnapshotTest, ToPointerArrayListsTheElementsAndANull) {
  PickyStringList strings;
  // An empty list still gives a block, holding just the closing null; toArray gives null for an
  // empty list.
  void** array = strings.toPointerArray();
  ASSERT_NE(nullptr, array);
  EXPECT_EQ(nullptr, array[0]);  // only the null entry
  platform::release(array);

  fill(strings, {"a", "b", "c"});
  array = strings.toPointerArray();
  ASSERT_NE(nullptr, array);
  const std::vector<ListNode*> nodes = nodesOf(strings);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // The entries point at the elements inside the list and not at copies, so they are good only
    // as long as the nodes are.
    EXPECT_EQ(CursorList::elementOf(nodes[i]), array[i]);
  }
  EXPECT_EQ(nullptr, array[3]);
  // Frees the block of pointers alone; the elements stay with the list.
  platform::release(array);
}

TEST_F(CursorListSnapshotTest, ToPointerArrayServesAtMost32759Elements) {
  struct Case {
    std::uint16_t count;
    bool fits;
  };
  // The size is reckoned at two bytes an entry, closing null included. 32759 elements need 65520
  // bytes and just fit; one more needs 65522.
  const Case cases[] = {
      {32759, true},    // 2 × 32760 = 65520
      {32760, false},
      {32767, false},   // 2 × 32768 would wrap to 0 in 16 bits
      {65535, false},
  };
  // One list grows through all the cases, which therefore have to stay in ascending order of
  // count.
  CursorList list(1, 65535);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    while (list.count() < c.count) ASSERT_NE(nullptr, list.pushBack(nullptr));
    void** array = list.toPointerArray();
    EXPECT_EQ(c.fits, array != nullptr);
    if (array == nullptr) continue;
    // Real host pointers: the sanitizer build would see a block sized at two bytes an entry.
    std::size_t i = 0;
    for (ListNode* node = list.head(); node != nullptr; node = node->nextLink, ++i) {
      ASSERT_EQ(CursorList::elementOf(node), array[i]) << "entry " << i;
    }
    EXPECT_EQ(nullptr, array[c.count]);
    platform::release(array);
  }
}

TEST_F(CursorListSnapshotTest, ExhaustedHeapGivesNoSnapshot) {
  const std::uint16_t words[] = {1, 2, 3};
  CursorList list(2, 3, words);
  for (bool pointers : {false, true}) {
    // The failure armed for the first kind of snapshot has already fired, so the second needs a
    // fresh start.
    platform::faults::reset();
    platform::faults::failNth(platform::FaultPoint::allocate, 1, ENOMEM);
    EXPECT_EQ(nullptr, pointers ? static_cast<void*>(list.toPointerArray()) : list.toArray());
    EXPECT_TRUE(platform::faults::fired());
  }
  // A snapshot that could not be made leaves the list as it was.
  EXPECT_EQ((std::vector<std::uint16_t>{1, 2, 3}), elementsOf<std::uint16_t>(list));
}

}  // namespace
}  // namespace ferrow::list_testing
