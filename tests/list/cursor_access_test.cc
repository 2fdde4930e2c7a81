// Work at the cursor: fetchAt, storeAt, unlinkCurrent and removeCurrent.
#include <algorithm>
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

// The text under the cursor, or "(none)".
std::string cursorText(const CursorList& list) {
  if (list.cursor() == nullptr) return "(none)";
  return text(CursorList::elementOf(list.cursor()));
}

// A sorted list of four strings with distinct first letters, so each can be refused alone.
void fillSorted(PickyStringList& list) {
  // The order has to be set before the first insertSorted, which places by it. The strings go in
  // shuffled and end up as apple, bean, corn, date, the order the positions in the tests refer to.
  list.setOrder(compareNoCase);
  for (const char* s : {"corn", "apple", "date", "bean"}) ASSERT_NE(nullptr, list.insertSorted(s));
  // Position 0 means no cursor, so each test starts from the same state and seeks for itself.
  list.seek(0);
}

// Which operation a positional case runs: fetchAt reads, storeAt writes "XY".
enum class Access { fetch, store };

// Gives both operations one signature so that a single table can drive them. A store never touches
// `buffer`, which therefore has to keep its "unset" text in the store runs.
int access(PickyStringList& list, Access kind, bool nullArgument, std::uint16_t position,
           char* buffer) {
  if (kind == Access::fetch) return list.fetchAt(nullArgument ? nullptr : buffer, position);
  return list.storeAt(nullArgument ? nullptr : "XY", position);
}

using CursorListPositionTest = ListTest;

TEST_F(CursorListPositionTest, FetchAtAndStoreAtMoveOrPutTheCursorBack) {
  struct Case {
    const char* name;
    // Positions count from 1. In `position` a 0 asks for the element at the cursor; in `cursorAt`
    // and `wantCursor` it means that there is no cursor.
    std::uint16_t cursorAt, position;
    bool nullArgument;
    char refused;  // first letter the element operation refuses; 0: none
    int want;
    std::uint16_t wantCursor;
    const char* element;  // the element reached, before any store
    // Separates the two kinds of failure: a bad position or null argument is turned down with no
    // call, a refusal costs one call.
    unsigned wantCalls;   // element operations called
  };
  // In "by position" the cursor moves from 1 to 3 and stays on corn. In "refused by position" it
  // starts at 2, the operation turns down date at 4, and the cursor has to be back at 2.
  const Case cases[] = {
      {"at the cursor", 2, 0, false, 0, 1, 2, "bean", 1},
      {"by position", 1, 3, false, 0, 1, 3, "corn", 1},
      {"the tail from no cursor", 0, 4, false, 0, 1, 4, "date", 1},
      {"position 0 without a cursor", 0, 0, false, 0, 0, 0, nullptr, 0},
      {"past the tail", 2, 5, false, 0, 0, 2, nullptr, 0},
      {"null buffer or data", 2, 1, true, 0, 0, 2, nullptr, 0},
      {"refused by position", 2, 4, false, 'd', 0, 2, nullptr, 1},
      {"refused from no cursor", 0, 3, false, 'c', 0, 0, nullptr, 1},
      {"refused at the cursor", 3, 0, false, 'c', 0, 3, nullptr, 1},
  };
  for (Access kind : {Access::fetch, Access::store}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << (kind == Access::fetch ? "fetchAt, " : "storeAt, ")
                                        << c.name);
      PickyStringList list;
      fillSorted(list);
      list.seek(c.cursorAt);
      // Forgets the calls made while filling and seeking, so that only the operation under test is
      // counted.
      list.calls = {};
      (kind == Access::fetch ? list.refuse.fetch : list.refuse.store) = c.refused;
      char buffer[8] = "unset";

      EXPECT_EQ(c.want, access(list, kind, c.nullArgument, c.position, buffer));
      EXPECT_EQ(c.wantCursor, list.cursorIndex());
      EXPECT_EQ(c.wantCalls, kind == Access::fetch ? list.calls.fetch : list.calls.store);
      EXPECT_INTACT(list);
      Strings want = {"apple", "bean", "corn", "date"};
      if (c.want == 1 && kind == Access::fetch) {
        EXPECT_STREQ(c.element, buffer);
        EXPECT_EQ(c.element, cursorText(list));
      } else if (c.want == 1) {
        // The cursor position counts from 1 and the vector from 0, hence the subtraction.
        want[c.wantCursor - 1] = "XY";
        EXPECT_EQ("XY", cursorText(list));
      } else {
        EXPECT_STREQ("unset", buffer);
      }
      EXPECT_EQ(want, stringsOf(list));
      // Only a store that went through makes the order unknown.
      EXPECT_EQ(!(c.want == 1 && kind == Access::store), list.sorted());
    }
  }
}

TEST_F(CursorListPositionTest, FixedSizeElementsMoveExactlyElementSizeBytes) {
  CursorList list(3, 10);
  list.setOrder([](const void* a, const void* b) {
    return static_cast<std::int16_t>(std::memcmp(a, b, 3));
  });
  for (const char* s : {"aa", "bb", "cc"}) list.insertSorted(s);

  char buffer[5] = {'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(1, list.fetchAt(buffer, 2));
  // Five bytes are compared although an element has three: the two trailing x's prove that the
  // fetch wrote nothing past the element.
  EXPECT_EQ(0, std::memcmp(buffer, "bb\0xx", 5));
  EXPECT_TRUE(list.sorted());  // reading keeps the order known

  // One byte longer than an element; the '!' is not part of what the store may take.
  const char data[] = {'b', 'b', '\0', '!'};
  // Position 0 works here because the fetchAt above left the cursor on element 2.
  EXPECT_EQ(1, list.storeAt(data, 0));  // the same value: the order holds
  EXPECT_FALSE(list.sorted());          // but is no longer known
  const auto* element = static_cast<const char*>(CursorList::elementOf(list.cursor()));
  EXPECT_EQ(0, std::memcmp(element, "bb\0", 3));
  EXPECT_EQ(2, list.cursorIndex());
  EXPECT_INTACT(list);
}

TEST_F(CursorListPositionTest, StringStoreKeepsTheElementLengthAndForcesAResort) {
  PickyStringList list;
  fillSorted(list);
  EXPECT_EQ(1, list.storeAt("zucchini", 2));  // "bean" keeps four letters
  EXPECT_EQ((Strings{"apple", "zucc", "corn", "date"}), stringsOf(list));
  EXPECT_FALSE(list.sorted());

  // After the store the list reads apple, zucc, corn, date, in which no place for "fig" would be
  // right. The insertion has to restore the order first, and "fig" then lands between date and
  // zucc.
  EXPECT_NE(nullptr, list.insertSorted("fig"));  // sorts everything first
  EXPECT_EQ((Strings{"apple", "corn", "date", "fig", "zucc"}), stringsOf(list));
  EXPECT_INTACT(list);
}

using CursorListRemoveCurrentTest = ListTest;

// Where the cursor is before one element is taken out of apple, bean, corn, date.
struct TakeCase {
  // Counted from 1. The cursor steps back to the predecessor, so `wantCursor` is one less than
  // this, and taking the head leaves no cursor.
  std::uint16_t cursorAt;
  Strings remaining;
  std::uint16_t wantCursor;
  const char* wantElement;  // "(none)" for no cursor
};
const TakeCase kTakeCases[] = {
    {1, {"bean", "corn", "date"}, 0, "(none)"},  // the head
    {2, {"apple", "corn", "date"}, 1, "apple"},
    {4, {"apple", "bean", "corn"}, 3, "corn"},   // the tail: its predecessor becomes the tail
};

TEST_F(CursorListRemoveCurrentTest, RemoveCurrentFreesTheNodeAndStepsBack) {
  for (const TakeCase& c : kTakeCases) {
    SCOPED_TRACE(::testing::Message() << "cursor at " << c.cursorAt);
    PickyStringList list;
    fillSorted(list);
    // Read before the removal, because the node and its text are gone afterwards.
    const std::string taken = stringsOf(list)[c.cursorAt - 1];
    list.seek(c.cursorAt);
    char buffer[8] = {};
    EXPECT_EQ(1, list.removeCurrent(buffer));
    EXPECT_EQ(taken, buffer);
    EXPECT_EQ(c.remaining, stringsOf(list));
    EXPECT_EQ(c.wantCursor, list.cursorIndex());
    EXPECT_EQ(c.wantElement, cursorText(list));
    // Taking an element out cannot disturb the order of the rest, so the order stays known.
    EXPECT_TRUE(list.sorted());
    EXPECT_INTACT(list);
    // The walk goes on with the element that followed the removed one.
    void* following = list.next(nullptr);
    // With the cursor at 2, bean goes and the cursor rests on apple, so next() gives corn, which
    // is remaining[1]. After the head is taken there is no cursor, and next() starts at the new
    // head, remaining[0].
    if (c.cursorAt == 4) {
      EXPECT_EQ(nullptr, following);
    } else {
      EXPECT_EQ(c.remaining[c.cursorAt - 1], text(following));
    }
  }
}

TEST_F(CursorListRemoveCurrentTest, UnlinkCurrentHandsOverTheNodeAndStepsBack) {
  for (const TakeCase& c : kTakeCases) {
    SCOPED_TRACE(::testing::Message() << "cursor at " << c.cursorAt);
    PickyStringList list;
    fill(list, {"apple", "bean", "corn", "date"});
    ListNode* const expected = nodesOf(list)[c.cursorAt - 1];
    list.seek(c.cursorAt);
    ListNode* node = list.unlinkCurrent();
    ASSERT_EQ(expected, node);
    // The node comes back detached, with no link into the list it has left.
    EXPECT_EQ(nullptr, node->nextLink);
    EXPECT_EQ(nullptr, node->prevLink);
    // An unlinked node belongs to the caller, who has to free it; removeCurrent frees the node
    // itself.
    platform::release(node);
    EXPECT_EQ(c.remaining, stringsOf(list));
    EXPECT_EQ(c.wantCursor, list.cursorIndex());
    EXPECT_EQ(c.wantElement, cursorText(list));
    EXPECT_FALSE(list.sorted());
    EXPECT_INTACT(list);
  }
}

TEST_F(CursorListRemoveCurrentTest, NothingIsTakenWithoutACursorOrWhenReleaseRefuses) {
  PickyStringList list;
  fillSorted(list);
  const std::vector<ListNode*> nodes = nodesOf(list);
  char buffer[8] = "unset";
  // fillSorted leaves no cursor, so both calls have nothing to take, and the element operation
  // must not even be asked.
  EXPECT_EQ(0, list.removeCurrent(buffer));
  EXPECT_EQ(nullptr, list.unlinkCurrent());
  EXPECT_EQ(0u, list.calls.release);

  list.seek(3);
  list.refuse.release = 'c';
  EXPECT_EQ(0, list.removeCurrent(buffer));
  // Compares node addresses, not texts, so a node that was taken out and replaced by an equal one
  // would be noticed.
  EXPECT_EQ(nodes, nodesOf(list));
  EXPECT_EQ(3, list.cursorIndex());
  EXPECT_EQ(4, list.count());
  EXPECT_INTACT(list);
}

TEST_F(CursorListRemoveCurrentTest, WalkThatRemovesVisitsEveryElementOnce) {
  PickyStringList list;
  fill(list, {"a1", "b2", "c3", "d4", "e5", "f6"});
  const Strings removeThese = {"a1", "c3", "d4", "f6"};  // head, a neighbouring pair, tail
  Strings visited;
  char buffer[8];
  list.seek(0);
  // Stepping back on removal makes this loop work. Once c3 is removed the cursor is on b2, so
  // next() gives d4; once d4 is removed it is on b2 again, and next() gives e5. Nothing is skipped
  // or seen twice.
  while (list.next(buffer) != nullptr) {
    visited.emplace_back(buffer);
    if (std::find(removeThese.begin(), removeThese.end(), buffer) != removeThese.end()) {
      EXPECT_EQ(1, list.removeCurrent(nullptr));
    }
    EXPECT_INTACT(list);
  }
  EXPECT_EQ((Strings{"a1", "b2", "c3", "d4", "e5", "f6"}), visited);
  EXPECT_EQ((Strings{"b2", "e5"}), stringsOf(list));
}

TEST_F(CursorListRemoveCurrentTest, TakingTheOnlyElementEmptiesTheList) {
  CursorList list(3, 5);
  // The new element becomes the current one, which is why unlinkCurrent finds it without a seek.
  // "ab" and its terminator fill the three bytes exactly.
  list.insertAfter("ab");
  ListNode* node = list.unlinkCurrent();
  ASSERT_NE(nullptr, node);
  EXPECT_EQ(nullptr, node->nextLink);
  EXPECT_EQ(nullptr, node->prevLink);
  EXPECT_EQ(nullptr, list.head());
  EXPECT_EQ(nullptr, list.tail());
  EXPECT_EQ(nullptr, list.cursor());
  EXPECT_EQ(0, list.count());
  EXPECT_INTACT(list);

  // The node goes back in, and removeCurrent copies exactly elementSize bytes out of it.
  ASSERT_NE(nullptr, list.insertAfterNode(node));
  char buffer[5] = {'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(1, list.removeCurrent(buffer));
  EXPECT_EQ(0, std::memcmp(buffer, "ab\0xx", 5));
  EXPECT_EQ(0, list.count());
  EXPECT_INTACT(list);
}

}  // namespace
}  // namespace ferrow::list_testing
