// findFirst, findNext, findLast and findPrev, on lists known to be in order and on others.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "list/cursor_list.h"
#include "list/no_case_compare.h"
#include "tests/list/list_test_support.h"
#include "tests/list/picky_string_list.h"

namespace ferrow::list_testing {
namespace {

// How the searches called the ordering.
struct CompareLog {
  const void* key = nullptr;  // every call must pass this as the second argument
  unsigned calls = 0;
  unsigned keyNotSecond = 0;
};
CompareLog compareLog;

std::int16_t loggedNoCase(const void* listElement, const void* key) {
  ++compareLog.calls;
  if (key != compareLog.key) ++compareLog.keyNotSecond;
  return compareNoCase(listElement, key);
}

class CursorListSearchTest : public ListTest {
 protected:
  void SetUp() override {
    ListTest::SetUp();
    compareLog = CompareLog{};
  }

  // A list in order, built by sorted insertion: equal strings keep the order given.
  static void fillInOrder(PickyStringList& list, const Strings& strings) {
    list.setOrder(loggedNoCase);
    for (const std::string& s : strings) ASSERT_NE(nullptr, list.insertSorted(s.c_str()));
    ASSERT_TRUE(list.sorted());
  }

  // Starts logging the calls of one search for `key`.
  static const char* logged(const char* key) {
    compareLog = CompareLog{key};
    return key;
  }
};

using Search = void* (CursorList::*)(const void*);

// The node the cursor is on, as a position in `nodes` counted from 1; 0 for none.
std::uint16_t positionOf(const std::vector<ListNode*>& nodes, ListNode* cursor) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i] == cursor) return static_cast<std::uint16_t>(i + 1);
  }
  return 0;
}

// A search in one direction: the search that starts it from no cursor and the one that goes on
// from the cursor, and the key each is given (the run is found whatever the key's case).
struct Direction {
  const char* name;
  Search start;
  Search goOn;
  bool forward;
  const char* key;
};
const Direction kDirections[] = {
    {"forward", &CursorList::findFirst, &CursorList::findNext, true, "b"},
    {"backward", &CursorList::findLast, &CursorList::findPrev, false, "B"},
};

TEST_F(CursorListSearchTest, SortedRunIsFoundFromEitherEndAndLeftAtItsNeighbour) {
  struct Case {
    Strings strings;
    int first, last;  // the run of "b"s
  };
  const Case cases[] = {
      {{"a", "b", "B", "b", "c"}, 2, 4},
      {{"b", "B", "b"}, 1, 3},  // the run is the whole list: its neighbours are none
      {{"B", "b", "b", "c", "d", "e"}, 1, 3},
      {{"a", "a", "a", "a", "b", "b", "B"}, 5, 7},
  };
  for (const Case& c : cases) {
    for (const Direction& d : kDirections) {
      SCOPED_TRACE(::testing::Message() << d.name << " " << ::testing::PrintToString(c.strings));
      PickyStringList list;
      fillInOrder(list, c.strings);
      const std::vector<ListNode*> nodes = nodesOf(list);
      const int count = static_cast<int>(nodes.size());
      const int from = d.forward ? c.first : c.last;
      const int to = d.forward ? c.last : c.first;
      const int step = d.forward ? 1 : -1;
      // Past the run: the neighbour after it (none past the tail) or the one before it.
      const int neighbour = d.forward ? (c.last == count ? 0 : c.last + 1) : c.first - 1;

      list.seek(0);
      EXPECT_EQ(CursorList::elementOf(nodes[from - 1]), (list.*d.start)(logged(d.key)));
      for (int at = from + step; at != to + step; at += step) {
        EXPECT_EQ(CursorList::elementOf(nodes[at - 1]), (list.*d.goOn)(d.key));
        EXPECT_EQ(at, list.cursorIndex());
      }
      EXPECT_EQ(nullptr, (list.*d.goOn)(d.key));
      EXPECT_EQ(neighbour, list.cursorIndex());
      EXPECT_EQ(neighbour, positionOf(nodes, list.cursor()));
      EXPECT_TRUE(list.sorted());  // searching never changes the order flag
      EXPECT_EQ(nodes, nodesOf(list));
      EXPECT_INTACT(list);
    }
  }
}

TEST_F(CursorListSearchTest, SortedMissLeavesTheCursorOnTheLastSmallerElement) {
  struct Case {
    const char* key;
    std::uint16_t wantCursor;  // the last element less than the key; 0: none
  };
  const Case cases[] = {
      {"0", 0},   // all greater
      {"b", 1},
      {"d", 3},   // after the run of "c"s
      {"z", 5},   // all less: the tail
  };
  for (Search search : {&CursorList::findFirst, &CursorList::findLast}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << (search == &CursorList::findFirst ? "findFirst "
                                                                              : "findLast ")
                                        << c.key);
      PickyStringList list;
      fillInOrder(list, {"a", "c", "c", "e", "g"});
      list.seek(4);
      EXPECT_EQ(nullptr, (list.*search)(logged(c.key)));
      EXPECT_EQ(c.wantCursor, list.cursorIndex());
      EXPECT_EQ(0u, compareLog.keyNotSecond);
      EXPECT_INTACT(list);  // compares too, with two elements of the list
    }
  }
}

TEST_F(CursorListSearchTest, SortedSearchMakesAboutLog2CountComparisons) {
  PickyStringList list(2000);
  Strings strings;
  for (int i = 0; i < 1000; ++i) strings.push_back(std::to_string(1000 + i / 3 * 2));
  fillInOrder(list, strings);
  // Keys below, between, on and above the elements; on every run's first, middle and last.
  for (int value = 998; value <= 1670; ++value) {
    char key[16];
    std::snprintf(key, sizeof key, "%04d", value);  // 0998 and 0999 sort below every element
    for (Search search : {&CursorList::findFirst, &CursorList::findLast}) {
      SCOPED_TRACE(key);
      list.seek(static_cast<std::uint16_t>(value % 1001));
      void* found = (list.*search)(logged(key));
      // log2(1000) rounds down to 9: at most 10 probes and one confirming comparison.
      EXPECT_LE(compareLog.calls, 11u);
      EXPECT_EQ(0u, compareLog.keyNotSecond);
      const bool present = value % 2 == 0 && value >= 1000 && value < 1668;
      EXPECT_EQ(present, found != nullptr);
      if (found != nullptr) {
        const std::uint16_t firstOfRun = static_cast<std::uint16_t>((value - 1000) / 2 * 3 + 1);
        const std::uint16_t lastOfRun = static_cast<std::uint16_t>(
            std::min<int>(firstOfRun + 2, 1000));
        EXPECT_EQ(search == &CursorList::findFirst ? firstOfRun : lastOfRun, list.cursorIndex());
      }
    }
  }
}

TEST_F(CursorListSearchTest, SortedNextAndPrevLookOnlyAtTheNeighbour) {
  PickyStringList list;
  fillInOrder(list, {"a", "b", "c", "d"});
  struct Case {
    const char* name;
    Search search;
    std::uint16_t cursorAt;
    const char* key;
    std::uint16_t wantCursor;
  };
  const Case cases[] = {
      {"next from no cursor sees the head only", &CursorList::findNext, 0, "b", 1},
      {"next stops at a differing neighbour", &CursorList::findNext, 1, "c", 2},
      {"next past the tail", &CursorList::findNext, 4, "d", 0},
      {"prev from no cursor sees the tail only", &CursorList::findPrev, 0, "c", 4},
      {"prev stops at a differing neighbour", &CursorList::findPrev, 4, "b", 3},
      {"prev before the head", &CursorList::findPrev, 1, "a", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list.seek(c.cursorAt);
    EXPECT_EQ(nullptr, (list.*c.search)(logged(c.key)));
    EXPECT_EQ(c.wantCursor, list.cursorIndex());
    EXPECT_EQ(c.wantCursor == 0 ? 0u : 1u, compareLog.calls);
    EXPECT_INTACT(list);
  }
}

TEST_F(CursorListSearchTest, UnsortedListIsScannedAndAMissLeavesNoCursor) {
  // In b, a, c, A, b: the two elements equal to the key in the order the direction meets them,
  // with the compare calls that reach each, and the calls of the search that then misses.
  struct Hit {
    std::uint16_t at;
    unsigned calls;
  };
  struct Case {
    const Direction& direction;
    std::uint16_t cursorAt;  // where the cursor is before the search starts
    const char* key;
    Hit first, second;
    unsigned missCalls;
  };
  const Case cases[] = {
      {kDirections[0], 3, "a", {2, 2}, {4, 2}, 1},  // from the head, over "c", then "b" is left
      {kDirections[1], 2, "A", {4, 2}, {2, 2}, 1},
      {kDirections[0], 2, "B", {1, 1}, {5, 4}, 0},  // the head and the tail: nothing is left
      {kDirections[1], 3, "b", {5, 1}, {1, 4}, 0},
  };
  for (const Case& c : cases) {
    const Direction& d = c.direction;
    SCOPED_TRACE(::testing::Message() << d.name << " for " << c.key);
    PickyStringList list;
    fill(list, {"b", "a", "c", "A", "b"});
    list.setOrder(loggedNoCase);
    ASSERT_FALSE(list.sorted());
    const std::vector<ListNode*> nodes = nodesOf(list);

    list.seek(c.cursorAt);
    EXPECT_EQ(CursorList::elementOf(nodes[c.first.at - 1]), (list.*d.start)(logged(c.key)));
    EXPECT_EQ(c.first.calls, compareLog.calls);
    EXPECT_EQ(CursorList::elementOf(nodes[c.second.at - 1]), (list.*d.goOn)(logged(c.key)));
    EXPECT_EQ(c.second.calls, compareLog.calls);
    EXPECT_EQ(c.second.at, list.cursorIndex());
    EXPECT_EQ(nullptr, (list.*d.goOn)(logged(c.key)));
    EXPECT_EQ(c.missCalls, compareLog.calls);
    EXPECT_EQ(nullptr, list.cursor());
    EXPECT_EQ(0, list.cursorIndex());

    // A key that nothing equals: every element compared once, and no cursor.
    list.seek(3);
    EXPECT_EQ(nullptr, (list.*d.start)(logged("z")));
    EXPECT_EQ(5u, compareLog.calls);
    EXPECT_EQ(nullptr, list.cursor());
    EXPECT_EQ(0, list.cursorIndex());
    EXPECT_EQ(0u, compareLog.keyNotSecond);
    EXPECT_FALSE(list.sorted());
    EXPECT_INTACT(list);
  }
}

TEST_F(CursorListSearchTest, EmptyListNullKeyAndNoOrderingFindNothing) {
  const Search searches[] = {&CursorList::findFirst, &CursorList::findNext, &CursorList::findLast,
                             &CursorList::findPrev};
  for (Search search : searches) {
    PickyStringList empty;
    empty.setOrder(loggedNoCase);
    for (bool inOrder : {false, true}) {
      if (inOrder) empty.sort(nullptr);
      EXPECT_EQ(nullptr, (empty.*search)(logged("a")));
      EXPECT_EQ(0, empty.cursorIndex());
      EXPECT_INTACT(empty);
    }

    // A null key, or no ordering, leaves the cursor where it was and compares nothing.
    PickyStringList ordered;
    fillInOrder(ordered, {"a", "b", "c"});
    PickyStringList unordered;
    fill(unordered, {"a", "b", "c"});
    for (PickyStringList* list : {&ordered, &unordered}) {
      list->seek(2);
      compareLog = CompareLog{};
      EXPECT_EQ(nullptr, (list->*search)(list == &ordered ? nullptr : "b"));
      EXPECT_EQ(2, list->cursorIndex());
      EXPECT_EQ(0u, compareLog.calls);
    }
  }
}

}  // namespace
}  // namespace ferrow::list_testing
