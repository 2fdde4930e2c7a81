// Removal at the front, clearing, destruction, and the invariant check itself.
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

// Where the cursor was before the head went, and where it must be after.
struct CursorCase {
  std::uint16_t before;
  std::uint16_t after;
  const char* element;  // under the cursor after; null for none
};
const CursorCase kCursorCases[] = {
    {0, 0, nullptr},  // no cursor stays none
    {1, 0, nullptr},  // the cursor's node went
    {3, 2, "c"},      // the same node, one position lower
};

void expectCursor(const CursorList& list, const CursorCase& c) {
  EXPECT_EQ(c.after, list.cursorIndex());
  if (c.element == nullptr) {
    EXPECT_EQ(nullptr, list.cursor());
  } else {
    ASSERT_NE(nullptr, list.cursor());
    EXPECT_STREQ(c.element, text(CursorList::elementOf(list.cursor())));
  }
}

using CursorListRemoveTest = ListTest;

TEST_F(CursorListRemoveTest, PopFrontFreesTheHeadAndKeepsTheCursorOnItsNode) {
  for (const CursorCase& c : kCursorCases) {
    SCOPED_TRACE(::testing::Message() << "cursor at " << c.before);
    PickyStringList list;
    list.setOrder(compareNoCase);
    for (const char* s : {"a", "b", "c", "d"}) list.insertSorted(s);
    list.seek(c.before);
    char buffer[8] = {};
    EXPECT_EQ(1, list.popFront(buffer));
    EXPECT_STREQ("a", buffer);
    EXPECT_EQ((Strings{"b", "c", "d"}), stringsOf(list));
    expectCursor(list, c);
    EXPECT_TRUE(list.sorted());
    EXPECT_INTACT(list);
  }
}

TEST_F(CursorListRemoveTest, UnlinkFrontHandsOverTheHeadWithClearedLinks) {
  for (const CursorCase& c : kCursorCases) {
    SCOPED_TRACE(::testing::Message() << "cursor at " << c.before);
    PickyStringList list;
    fill(list, {"a", "b", "c", "d"});
    list.seek(c.before);
    ListNode* node = list.unlinkFront();
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(nullptr, node->nextLink);
    EXPECT_EQ(nullptr, node->prevLink);
    EXPECT_STREQ("a", text(CursorList::elementOf(node)));
    platform::release(node);
    EXPECT_EQ((Strings{"b", "c", "d"}), stringsOf(list));
    expectCursor(list, c);
    EXPECT_FALSE(list.sorted());
    EXPECT_INTACT(list);
  }
}

TEST_F(CursorListRemoveTest, RemovingFromTheLastNodeOrAnEmptyList) {
  CursorList list(2, 5);
  list.insertAfter("x");
  list.seek(1);
  char buffer[3] = {'-', '-', '-'};
  EXPECT_EQ(1, list.popFront(buffer));
  EXPECT_EQ(0, std::memcmp(buffer, "x\0-", 3));  // elementSize bytes, no more
  EXPECT_EQ(nullptr, list.head());
  EXPECT_EQ(nullptr, list.tail());
  EXPECT_EQ(nullptr, list.cursor());
  EXPECT_INTACT(list);

  EXPECT_EQ(0, list.popFront(buffer));
  EXPECT_EQ(nullptr, list.unlinkFront());
  EXPECT_INTACT(list);
}

TEST_F(CursorListRemoveTest, ClearEmptiesAndMarksSorted) {
  PickyStringList list;
  list.setOrder(compareNoCase);
  EXPECT_FALSE(list.sorted());
  EXPECT_EQ(1, list.clear());  // already empty
  EXPECT_TRUE(list.sorted());

  fill(list, {"b", "a", "c"});
  list.seek(2);
  EXPECT_EQ(1, list.clear());
  EXPECT_EQ(0, list.count());
  EXPECT_EQ(nullptr, list.cursor());
  EXPECT_TRUE(list.sorted());
  EXPECT_INTACT(list);
  EXPECT_NE(nullptr, list.insertSorted("a"));  // still usable
}

TEST_F(CursorListRemoveTest, RefusedReleaseKeepsTheNode) {
  PickyStringList list;
  fill(list, {"a", "b", "c", "d"});
  list.seek(3);

  list.refuse.release = 'a';
  char buffer[8] = "unset";
  EXPECT_EQ(0, list.popFront(buffer));
  EXPECT_EQ((Strings{"a", "b", "c", "d"}), stringsOf(list));
  EXPECT_EQ(3, list.cursorIndex());
  EXPECT_INTACT(list);

  // clear stops at the refusing element; it and everything after it stay.
  list.refuse.release = 'c';
  EXPECT_EQ(0, list.clear());
  EXPECT_EQ((Strings{"c", "d"}), stringsOf(list));
  EXPECT_EQ(1, list.cursorIndex());
  EXPECT_FALSE(list.sorted());
  EXPECT_INTACT(list);
  // Going out of scope still frees "c" and "d": the base destructor clears with the default
  // operations, which never refuse. The sanitizer build's leak check would report them.
}

using CursorListInvariantTest = ListTest;

TEST_F(CursorListInvariantTest, ReportsBrokenLinksAndOrder) {
  CursorList list(1, 10);
  list.setOrder([](const void* a, const void* b) {
    return static_cast<std::int16_t>(*static_cast<const char*>(a) - *static_cast<const char*>(b));
  });
  for (const char* s : {"a", "b", "c"}) list.insertSorted(s);
  EXPECT_INTACT(list);
  ListNode* head = list.head();
  ListNode* middle = head->nextLink;
  ListNode* tail = list.tail();

  middle->prevLink = nullptr;
  EXPECT_NE(nullptr, list.brokenInvariant());
  middle->prevLink = head;

  tail->nextLink = head;  // a cycle: the check must still end
  EXPECT_NE(nullptr, list.brokenInvariant());
  tail->nextLink = nullptr;

  *static_cast<char*>(CursorList::elementOf(middle)) = 'z';  // sorted, but out of order
  EXPECT_NE(nullptr, list.brokenInvariant());
  *static_cast<char*>(CursorList::elementOf(middle)) = 'b';

  EXPECT_EQ((std::vector<char>{'a', 'b', 'c'}), elementsOf<char>(list));
  EXPECT_INTACT(list);
}

}  // namespace
}  // namespace ferrow::list_testing
