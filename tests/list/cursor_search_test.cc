// findFirst, findNext, findLast and findPrev, on lists known to be in order and on others.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "list/cursor_list.h"
#include "list/no_case_compare.h"
#include "tests/list/list_test_support.h"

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
  static void fillInOrder(StringList& list, const Strings& strings) {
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

TEST_F(CursorListSearchTest, SortedRunIsFoundFromEitherEndAndLeftAtItsNeighbour) {
  struct Case {
    Strings strings;
    std::uint16_t first, last;  // the run of "b"s
  };
  const Case cases[] = {
      {{"a", "b", "B", "b", "c"}, 2, 4},
      {{"b", "B", "b"}, 1, 3},  // the run is the whole list: its neighbours are none
      {{"B", "b", "b", "c", "d", "e"}, 1, 3},
      {{"a", "a", "a", "a", "b", "b", "B"}, 5, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.strings));
    StringList list;
    fillInOrder(list, c.strings);
    const std::vector<ListNode*> nodes = nodesOf(list);
    const auto count = static_cast<std::uint16_t>(nodes.size());
    const std::uint16_t after = c.last == count ? 0 : c.last + 1;

    list.seek(0);
    void* found = list.findFirst(logged("b"));
    EXPECT_EQ(CursorList::elementOf(nodes[c.first - 1]), found);
    for (std::uint16_t at = c.first + 1; at <= c.last; ++at) {
      EXPECT_EQ(CursorList::elementOf(nodes[at - 1]), list.findNext("b"));
      EXPECT_EQ(at, list.cursorIndex());
    }
    EXPECT_EQ(nullptr, list.findNext("b"));
    EXPECT_EQ(after, list.cursorIndex());
    EXPECT_EQ(after, positionOf(nodes, list.cursor()));
    EXPECT_INTACT(list);

    list.seek(0);
    found = list.findLast(logged("B"));
    EXPECT_EQ(CursorList::elementOf(nodes[c.last - 1]), found);
    for (std::uint16_t at = c.last - 1; at >= c.first; --at) {
      EXPECT_EQ(CursorList::elementOf(nodes[at - 1]), list.findPrev("B"));
      EXPECT_EQ(at, list.cursorIndex());
    }
    EXPECT_EQ(nullptr, list.findPrev("B"));
    EXPECT_EQ(c.first - 1, list.cursorIndex());
    EXPECT_EQ(c.first - 1, positionOf(nodes, list.cursor()));
    EXPECT_TRUE(list.sorted());  // searching never changes the order flag
    EXPECT_EQ(c.strings.size(), stringsOf(list).size());
    EXPECT_INTACT(list);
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
      StringList list;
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
  StringList list(2000);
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
  StringList list;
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
  StringList list;
  fill(list, {"b", "a", "c", "A", "b"});
  list.setOrder(loggedNoCase);
  ASSERT_FALSE(list.sorted());
  const std::vector<ListNode*> nodes = nodesOf(list);

  list.seek(3);
  EXPECT_EQ(CursorList::elementOf(nodes[1]), list.findFirst(logged("a")));  // from the head
  EXPECT_EQ(2u, compareLog.calls);
  EXPECT_EQ(CursorList::elementOf(nodes[3]), list.findNext(logged("a")));  // over "c"
  EXPECT_EQ(2u, compareLog.calls);
  EXPECT_EQ(nullptr, list.findNext(logged("a")));
  EXPECT_EQ(1u, compareLog.calls);
  EXPECT_EQ(nullptr, list.cursor());

  list.seek(2);
  EXPECT_EQ(CursorList::elementOf(nodes[4]), list.findLast(logged("B")));  // from the tail
  EXPECT_EQ(1u, compareLog.calls);
  EXPECT_EQ(CursorList::elementOf(nodes[0]), list.findPrev(logged("B")));
  EXPECT_EQ(4u, compareLog.calls);
  EXPECT_EQ(1, list.cursorIndex());
  EXPECT_EQ(nullptr, list.findPrev(logged("b")));
  EXPECT_EQ(nullptr, list.cursor());

  for (Search search : {&CursorList::findFirst, &CursorList::findLast}) {
    list.seek(3);
    EXPECT_EQ(nullptr, (list.*search)(logged("z")));
    EXPECT_EQ(5u, compareLog.calls);  // every element, once
    EXPECT_EQ(nullptr, list.cursor());
    EXPECT_EQ(0, list.cursorIndex());
  }
  EXPECT_EQ(0u, compareLog.keyNotSecond);
  EXPECT_FALSE(list.sorted());
  EXPECT_INTACT(list);
}

TEST_F(CursorListSearchTest, EmptyListNullKeyAndNoOrderingFindNothing) {
  const Search searches[] = {&CursorList::findFirst, &CursorList::findNext, &CursorList::findLast,
                             &CursorList::findPrev};
  for (Search search : searches) {
    StringList empty;
    empty.setOrder(loggedNoCase);
    for (bool inOrder : {false, true}) {
      if (inOrder) empty.sort(nullptr);
      EXPECT_EQ(nullptr, (empty.*search)(logged("a")));
      EXPECT_EQ(0, empty.cursorIndex());
      EXPECT_INTACT(empty);
    }

    // A null key, or no ordering, leaves the cursor where it was and compares nothing.
    StringList ordered;
    fillInOrder(ordered, {"a", "b", "c"});
    StringList unordered;
    fill(unordered, {"a", "b", "c"});
    for (StringList* list : {&ordered, &unordered}) {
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
