// Moving the cursor: seek by position and next.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "list/cursor_list.h"
#include "tests/list/list_test_support.h"

namespace ferrow::list_testing {
namespace {

// A list of one-byte elements holding 1, 2, ..., count, with no cursor.
void fillNumbered(CursorList& list, std::uint16_t count) {
  for (unsigned value = 1; value <= count; ++value) {
    const auto byte = static_cast<unsigned char>(value);
    ASSERT_NE(nullptr, list.insertAfter(&byte));
  }
  list.seek(0);
}

unsigned valueAt(const void* element) { return *static_cast<const unsigned char*>(element); }

using CursorListSeekTest = ListTest;

TEST_F(CursorListSeekTest, ReachesEveryPositionFromEveryCursor) {
  for (std::uint16_t count : {1, 2, 9, 10}) {
    CursorList list(1, 20);
    fillNumbered(list, count);
    for (std::uint16_t from = 0; from <= count; ++from) {
      for (std::uint16_t to = 0; to <= count + 1; ++to) {
        SCOPED_TRACE(::testing::Message() << count << " elements, from " << from << " to " << to);
        list.seek(from);
        void* element = list.seek(to);
        if (to == 0 || to > count) {
          EXPECT_EQ(nullptr, element);
          EXPECT_EQ(nullptr, list.cursor());
          EXPECT_EQ(0, list.cursorIndex());
        } else {
          ASSERT_NE(nullptr, element);
          EXPECT_EQ(to, valueAt(element));
          EXPECT_EQ(to, list.cursorIndex());
          EXPECT_EQ(list.cursor(), CursorList::nodeOf(element));
        }
        EXPECT_INTACT(list);
      }
    }
  }
}

// Which way seek walked shows through detours: the node before the target is made to lead
// forward into one stand-in node and the node after it to lead backward into another, so the
// element seek returns names the direction it arrived from.
TEST_F(CursorListSeekTest, StartsFromTheNearestEndOrCursor) {
  struct Case {
    std::uint16_t count, cursorAt, target;
    bool forward;
  };
  const Case cases[] = {
      {10, 0, 5, true},   // no cursor: 5 <= 10/2, from the head
      {10, 0, 6, false},  // from the tail
      {9, 0, 5, false},   // 9/2 is 4
      {10, 2, 6, true},   // 6 <= 5 + 1: on from the cursor
      {10, 2, 7, false},  // from the tail
      {11, 3, 6, true},   // 11/2 + 3/2 = 6
      {11, 3, 7, false},  // halving the sum instead, (11 + 3)/2 = 7, would go forward
      {10, 9, 4, true},   // 4 <= 9/2: from the head
      {10, 9, 5, false},  // back from the cursor
  };
  constexpr unsigned char kCameForward = 0xF0;
  constexpr unsigned char kCameBackward = 0xB0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " elements, cursor " << c.cursorAt
                                      << ", seek " << c.target);
    CursorList list(1, 20);
    fillNumbered(list, c.count);
    list.seek(c.cursorAt);
    const std::vector<ListNode*> nodes = nodesOf(list);
    ListNode* before = nodes[c.target - 2];
    ListNode* after = nodes[c.target];
    ListNode forwardDetour{after, before, {kCameForward}};
    ListNode backwardDetour{after, before, {kCameBackward}};
    before->nextLink = &forwardDetour;
    after->prevLink = &backwardDetour;

    const unsigned arrival = valueAt(list.seek(c.target));
    list.seek(0);  // off the stand-in before the real links come back
    before->nextLink = nodes[c.target - 1];
    after->prevLink = nodes[c.target - 1];
    EXPECT_EQ(c.forward ? kCameForward : kCameBackward, arrival);
    EXPECT_INTACT(list);
  }
}

using CursorListNextTest = ListTest;

TEST_F(CursorListNextTest, WalksHeadToTailThenWrapsToHead) {
  StringList list;
  char buffer[8] = {};
  EXPECT_EQ(nullptr, list.next(buffer));  // empty
  EXPECT_EQ(0, list.cursorIndex());

  fill(list, {"a", "b", "c"});
  list.seek(0);
  for (const char* want : {"a", "b", "c"}) {
    void* element = list.next(buffer);
    ASSERT_NE(nullptr, element);
    EXPECT_STREQ(want, buffer);
    EXPECT_STREQ(want, text(element));
    EXPECT_INTACT(list);
  }
  EXPECT_EQ(3, list.cursorIndex());
  EXPECT_EQ(nullptr, list.next(buffer));  // past the tail: no cursor
  EXPECT_EQ(nullptr, list.cursor());
  EXPECT_EQ(0, list.cursorIndex());
  EXPECT_STREQ("a", text(list.next(nullptr)));  // then the head again
  EXPECT_EQ(1, list.cursorIndex());
  EXPECT_INTACT(list);

  EXPECT_EQ(nullptr, list.seek(4));
  EXPECT_STREQ("a", text(list.next(nullptr)));
}

TEST_F(CursorListNextTest, CopiesExactlyOneFixedSizeElement) {
  CursorList list(3, 5);
  list.insertAfter("ab");
  list.insertAfter("cd");
  list.seek(0);
  char buffer[5] = {'x', 'x', 'x', 'x', 'x'};
  ASSERT_NE(nullptr, list.next(buffer));
  EXPECT_EQ(0, std::memcmp(buffer, "ab\0xx", 5));
  ASSERT_NE(nullptr, list.next(nullptr));  // moves without copying
  EXPECT_EQ(0, std::memcmp(buffer, "ab\0xx", 5));
  EXPECT_EQ(2, list.cursorIndex());
}

TEST_F(CursorListNextTest, RefusedFetchPutsCursorBack) {
  StringList list;
  fill(list, {"a", "b", "c"});
  char buffer[8] = "unset";

  list.refuseFetchOf = "a";
  EXPECT_EQ(nullptr, list.next(buffer));  // from no cursor
  EXPECT_EQ(nullptr, list.cursor());
  EXPECT_EQ(0, list.cursorIndex());
  EXPECT_INTACT(list);

  list.refuseFetchOf = "b";
  list.seek(1);
  EXPECT_EQ(nullptr, list.next(buffer));
  EXPECT_STREQ("unset", buffer);
  EXPECT_EQ(1, list.cursorIndex());
  EXPECT_STREQ("a", text(CursorList::elementOf(list.cursor())));
  EXPECT_INTACT(list);

  // Without a buffer nothing is fetched, so nothing can refuse.
  EXPECT_STREQ("b", text(list.next(nullptr)));
  EXPECT_EQ(2, list.cursorIndex());
}

}  // namespace
}  // namespace ferrow::list_testing
