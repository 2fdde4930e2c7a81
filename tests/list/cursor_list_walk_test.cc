// Moving the cursor: seek by position, and next and prev one step at a time.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "list/cursor_list.h"
#include "tests/list/list_test_support.h"
#include "tests/list/picky_string_list.h"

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

// The two directions the cursor steps in: next from the head towards the tail, prev from the
// tail towards the head. Each test below runs both.
struct Direction {
  const char* name;
  void* (CursorList::*step)(void*);
  bool forward;
};
const Direction kDirections[] = {
    {"next", &CursorList::next, true},
    {"prev", &CursorList::prev, false},
};

// The position in a list of `count` elements that is `n` steps (1-based) into a walk.
std::uint16_t stepped(const Direction& d, std::uint16_t count, std::uint16_t n) {
  return static_cast<std::uint16_t>(d.forward ? n : count + 1 - n);
}

// The text under the cursor, or "(none)".
std::string cursorText(const CursorList& list) {
  if (list.cursor() == nullptr) return "(none)";
  return text(CursorList::elementOf(list.cursor()));
}

using CursorListStepTest = ListTest;

TEST_F(CursorListStepTest, WalksToTheEndThenStartsAgainFromNoCursor) {
  for (const Direction& d : kDirections) {
    SCOPED_TRACE(d.name);
    PickyStringList list;
    char buffer[8] = {};
    EXPECT_EQ(nullptr, (list.*d.step)(buffer));  // empty
    EXPECT_EQ(0, list.cursorIndex());
    EXPECT_EQ(nullptr, list.cursor());

    fill(list, {"a", "b", "c"});
    const Strings order = d.forward ? Strings{"a", "b", "c"} : Strings{"c", "b", "a"};
    for (std::uint16_t n = 1; n <= 3; ++n) {
      void* element = (list.*d.step)(buffer);
      ASSERT_NE(nullptr, element);
      EXPECT_EQ(order[n - 1], text(element));
      EXPECT_EQ(order[n - 1], buffer);
      EXPECT_EQ(list.cursor(), CursorList::nodeOf(element));
      EXPECT_EQ(stepped(d, 3, n), list.cursorIndex());
      EXPECT_INTACT(list);
    }
    EXPECT_EQ(nullptr, (list.*d.step)(buffer));  // off the end: no cursor
    EXPECT_EQ(nullptr, list.cursor());
    EXPECT_EQ(0, list.cursorIndex());
    EXPECT_INTACT(list);
    EXPECT_EQ(order[0], text((list.*d.step)(nullptr)));  // then from the start again
    EXPECT_EQ(stepped(d, 3, 1), list.cursorIndex());
    EXPECT_EQ(3u, list.calls.fetch);  // the null buffer fetched nothing

    // A seek past the tail leaves no cursor too.
    EXPECT_EQ(nullptr, list.seek(4));
    EXPECT_EQ(order[0], text((list.*d.step)(nullptr)));
    EXPECT_INTACT(list);
  }
}

TEST_F(CursorListStepTest, CopiesExactlyOneFixedSizeElement) {
  for (const Direction& d : kDirections) {
    SCOPED_TRACE(d.name);
    CursorList list(3, 5);
    list.insertAfter("ab");
    list.insertAfter("cd");
    list.seek(0);
    char buffer[5] = {'x', 'x', 'x', 'x', 'x'};
    ASSERT_NE(nullptr, (list.*d.step)(buffer));
    const char* const want = d.forward ? "ab\0xx" : "cd\0xx";
    EXPECT_EQ(0, std::memcmp(buffer, want, 5));
    ASSERT_NE(nullptr, (list.*d.step)(nullptr));  // moves without copying
    EXPECT_EQ(0, std::memcmp(buffer, want, 5));
    EXPECT_EQ(stepped(d, 2, 2), list.cursorIndex());
  }
}

TEST_F(CursorListStepTest, RefusedFetchPutsBackCursorAndIndex) {
  struct Case {
    const Direction& direction;
    std::uint16_t cursorAt;
    char refused;  // first letter of the element the step lands on
  };
  const Case cases[] = {
      {kDirections[0], 0, 'a'}, {kDirections[0], 1, 'b'}, {kDirections[0], 3, 'd'},
      {kDirections[1], 0, 'd'}, {kDirections[1], 3, 'b'}, {kDirections[1], 2, 'a'},
  };
  for (const Case& c : cases) {
    const Direction& d = c.direction;
    SCOPED_TRACE(::testing::Message() << d.name << " from cursor " << c.cursorAt);
    PickyStringList list;
    fill(list, {"apple", "bean", "corn", "date"});
    list.seek(c.cursorAt);
    ListNode* const cursorBefore = list.cursor();
    list.refuse.fetch = c.refused;
    char buffer[8] = "unset";
    EXPECT_EQ(nullptr, (list.*d.step)(buffer));
    EXPECT_STREQ("unset", buffer);
    EXPECT_EQ(cursorBefore, list.cursor());
    EXPECT_EQ(c.cursorAt, list.cursorIndex());
    EXPECT_INTACT(list);

    // Without a buffer nothing is fetched, so nothing refuses.
    ASSERT_NE(nullptr, (list.*d.step)(nullptr));
    EXPECT_EQ(c.refused, cursorText(list)[0]);
  }
}

}  // namespace
}  // namespace ferrow::list_testing
