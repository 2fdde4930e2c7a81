// The index of positions behind seek, seen from outside: lists past the walking limit land where
// a walk along the links would, the growth of the index is refused like any exhausted heap, and
// sorting and removal never ask for memory. The randomised model test runs every operation on
// such lists as well; these tests take them to the full 65535 and pin each contract down.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "list/cursor_list.h"
#include "list/no_case_compare.h"
#include "list/position_index.h"
#include "platform/faults.h"
#include "platform/heap.h"
#include "tests/list/list_test_support.h"
#include "tests/list/picky_string_list.h"

namespace ferrow::list_testing {
namespace {

constexpr std::uint16_t kWalkingLimit = PositionIndex::kWalkingLimit;

// Every position, reached by seek from wherever the cursor is, is the node a walk reaches.
void expectSeeksLandOnTheWalkedNodes(CursorList& list, std::mt19937& random) {
  const std::vector<ListNode*> nodes = nodesOf(list);
  ASSERT_EQ(list.count(), nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto position = static_cast<std::uint16_t>(1 + random() % nodes.size());
    ASSERT_EQ(CursorList::elementOf(nodes[position - 1]), list.seek(position))
        << "seek(" << position << ")";
    ASSERT_EQ(position, list.cursorIndex());
  }
}

// Mixed-case paths with many that differ in case only, so that order among equals shows.
Strings randomPaths(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  Strings paths;
  for (std::size_t i = 0; i < count; ++i) {
    std::string path = "C:\\MAIL\\OUT\\";
    for (int c = 0; c < 4; ++c) path += "abcdefABCDEF"[random() % 12];
    path += ".PKT";
    paths.push_back(path);
  }
  return paths;
}

// Links `nodes` to each other in that order, both ways, leaving the outer links of the ends alone.
void chainInBothDirections(const std::vector<ListNode*>& nodes) {
  for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
    nodes[i]->nextLink = nodes[i + 1];
    nodes[i + 1]->prevLink = nodes[i];
  }
}

using CursorListIndexTest = ListTest;

TEST_F(CursorListIndexTest, FullListOfPathsStaysInOrderAndSeeksLikeAWalk) {
  const Strings paths = randomPaths(65535, 1);
  CursorList list(0, 65535);
  list.setOrder(compareNoCase);
  for (const std::string& path : paths) ASSERT_NE(nullptr, list.insertSorted(path.c_str()));
  EXPECT_EQ(nullptr, list.insertSorted("C:\\ONE.PKT"));  // full

  Strings ordered = paths;
  std::stable_sort(ordered.begin(), ordered.end(), [](const std::string& a, const std::string& b) {
    return compareNoCase(a.c_str(), b.c_str()) < 0;
  });
  EXPECT_EQ(ordered, stringsOf(list));
  EXPECT_INTACT(list);
  std::mt19937 random(2);
  expectSeeksLandOnTheWalkedNodes(list, random);

  // Removing every third path walks the whole list once and thins every block of the index.
  list.seek(0);
  std::size_t position = 0;
  while (list.next(nullptr) != nullptr) {
    if (position++ % 3 == 0) {
      ASSERT_EQ(1, list.removeCurrent(nullptr));
    }
  }
  Strings kept;
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    if (i % 3 != 0) kept.push_back(ordered[i]);
  }
  EXPECT_EQ(kept, stringsOf(list));
  EXPECT_INTACT(list);
  expectSeeksLandOnTheWalkedNodes(list, random);

  // Removing from the tail empties the last block first, which then takes from the one before.
  // Checked as it goes: a wrong node taken over would be removed again before a last check.
  list.seek(list.count());
  for (int i = 1; i <= 400; ++i) {
    ASSERT_EQ(1, list.removeCurrent(nullptr));
    if (i % 50 == 0) {
      ASSERT_TRUE(intact(list)) << "after " << i << " removals";
    }
  }
  kept.resize(kept.size() - 400);
  EXPECT_EQ(kept, stringsOf(list));
  EXPECT_INTACT(list);
  expectSeeksLandOnTheWalkedNodes(list, random);
}

TEST_F(CursorListIndexTest, BrokenInvariantSeesAnIndexThatDisagreesWithTheLinks) {
  CursorList list(0, 200);
  for (int i = 0; i < 100; ++i) list.pushBack(std::to_string(i).c_str());
  ASSERT_TRUE(intact(list));

  // Swap the nodes at positions 50 and 51 by their links alone, consistently in both directions:
  // the chain is sound, only the index still has them the other way round.
  const std::vector<ListNode*> nodes = nodesOf(list);
  ListNode* before = nodes[48];
  ListNode* first = nodes[49];
  ListNode* second = nodes[50];
  ListNode* after = nodes[51];
  chainInBothDirections({before, second, first, after});
  EXPECT_STREQ("the index and the links disagree on a position's node", list.brokenInvariant());

  // Put back, the list is whole again, and its destruction frees every node.
  chainInBothDirections({before, first, second, after});
  EXPECT_INTACT(list);
}

// Each insertion that finds the index full grows it first; with the heap exhausted it is refused
// before it makes a node, sorts, or moves the cursor.
TEST_F(CursorListIndexTest, ExhaustedHeapRefusesTheInsertionThatGrowsTheIndex) {
  // Each inserts "x", or `own` for the node forms.
  struct Case {
    const char* name;
    void* (*insert)(PickyStringList& list, ListNode* own);
  };
  const Case cases[] = {
      {"insertAfter", [](PickyStringList& l, ListNode*) { return l.insertAfter("x"); }},
      {"insertSorted", [](PickyStringList& l, ListNode*) { return l.insertSorted("x"); }},
      {"pushFront", [](PickyStringList& l, ListNode*) { return l.pushFront("x"); }},
      {"pushBack", [](PickyStringList& l, ListNode*) { return l.pushBack("x"); }},
      {"insertAfterNode", [](PickyStringList& l, ListNode* own) { return l.insertAfterNode(own); }},
      {"insertSortedNode",
       [](PickyStringList& l, ListNode* own) { return l.insertSortedNode(own); }},
      {"pushFrontNode", [](PickyStringList& l, ListNode* own) { return l.pushFrontNode(own); }},
      {"pushBackNode", [](PickyStringList& l, ListNode* own) { return l.pushBackNode(own); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::faults::reset();
    PickyStringList list(1000);
    list.setOrder(compareNoCase);
    // Out of order and not known to be sorted: a refused sorted insertion must not sort it.
    for (std::uint16_t i = 0; i < kWalkingLimit; ++i) {
      ASSERT_NE(nullptr, list.pushFront(std::to_string(i).c_str()));
    }
    list.seek(10);
    ListNode* own = list.makeNode("x");
    ASSERT_NE(nullptr, own);
    const std::vector<ListNode*> nodes = nodesOf(list);
    list.calls = {};

    platform::faults::failNth(platform::FaultPoint::allocate, 1, ENOMEM);
    EXPECT_EQ(nullptr, c.insert(list, own));
    EXPECT_TRUE(platform::faults::fired());
    EXPECT_EQ(0u, list.calls.make);
    EXPECT_EQ(nodes, nodesOf(list));
    EXPECT_EQ(10, list.cursorIndex());
    EXPECT_FALSE(list.sorted());
    EXPECT_INTACT(list);

    // With memory again the same insertion goes through, and the index keeps up with it.
    platform::faults::reset();
    void* element = c.insert(list, own);
    ASSERT_NE(nullptr, element);
    if (CursorList::nodeOf(element) != own) platform::release(own);
    EXPECT_EQ(kWalkingLimit + 1, list.count());
    EXPECT_INTACT(list);
  }
}

// An index that has grown holds every node it indexes whatever happens to them, so sorting and
// every removal go through with the heap refusing everything.
TEST_F(CursorListIndexTest, SortAndRemovalNeverAskForMemory) {
  struct Item {
    std::uint16_t key, seq;
    bool operator==(const Item& o) const { return key == o.key && seq == o.seq; }
  };
  auto byKey = [](const void* a, const void* b) -> std::int16_t {
    return static_cast<std::int16_t>(static_cast<const Item*>(a)->key -
                                     static_cast<const Item*>(b)->key);
  };
  std::mt19937 random(3);
  std::vector<Item> items;
  CursorList list(sizeof(Item), 65535);
  for (std::uint16_t seq = 0; seq < 3000; ++seq) {
    items.push_back({static_cast<std::uint16_t>(random() % 100), seq});
    ASSERT_NE(nullptr, list.pushBack(&items.back()));
  }
  list.seek(1234);

  platform::faults::failAll(platform::FaultPoint::allocate, ENOMEM);
  EXPECT_EQ(1, list.sort(byKey));
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.key < b.key; });
  EXPECT_EQ(items, elementsOf<Item>(list));
  EXPECT_EQ(0, list.cursorIndex());
  EXPECT_INTACT(list);

  list.seek(1500);
  EXPECT_EQ(1, list.removeCurrent(nullptr));
  ListNode* unlinked = list.unlinkCurrent();
  ASSERT_NE(nullptr, unlinked);
  platform::release(unlinked);
  EXPECT_EQ(1, list.popFront(nullptr));
  unlinked = list.unlinkFront();
  ASSERT_NE(nullptr, unlinked);
  platform::release(unlinked);
  items.erase(items.begin() + 1498, items.begin() + 1500);
  items.erase(items.begin(), items.begin() + 2);
  EXPECT_EQ(items, elementsOf<Item>(list));
  EXPECT_INTACT(list);
  EXPECT_EQ(1, list.clear());
  EXPECT_EQ(0, list.count());
  EXPECT_INTACT(list);

  // The emptied list gave its index back, and builds a new one as it grows again.
  platform::faults::reset();
  for (std::uint16_t seq = 0; seq < 3 * kWalkingLimit; ++seq) {
    const Item item{seq, seq};
    ASSERT_NE(nullptr, list.pushFront(&item));
  }
  EXPECT_INTACT(list);
  expectSeeksLandOnTheWalkedNodes(list, random);
}

}  // namespace
}  // namespace ferrow::list_testing
