// Helpers shared by the CursorList tests: an invariant check to run after every step, readers
// that take a list's contents without moving its cursor, and lists with exposed or refusing
// element operations.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "list/cursor_list.h"
#include "platform/faults.h"

namespace ferrow::list_testing {

using Strings = std::vector<std::string>;

inline ::testing::AssertionResult intact(const CursorList& list) {
  const char* broken = list.brokenInvariant();
  if (broken == nullptr) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "broken invariant: " << broken;
}

#define EXPECT_INTACT(list) EXPECT_TRUE(::ferrow::list_testing::intact(list))

// The strings of a variable-size list, head to tail.
inline Strings stringsOf(const CursorList& list) {
  Strings strings;
  for (ListNode* node = list.head(); node != nullptr; node = node->nextLink) {
    strings.emplace_back(static_cast<const char*>(CursorList::elementOf(node)));
  }
  return strings;
}

// The elements of a fixed-size list of T, head to tail.
template <typename T>
std::vector<T> elementsOf(const CursorList& list) {
  std::vector<T> elements;
  for (ListNode* node = list.head(); node != nullptr; node = node->nextLink) {
    T element;
    std::memcpy(&element, CursorList::elementOf(node), sizeof(T));
    elements.push_back(element);
  }
  return elements;
}

// The nodes of a list, head to tail.
inline std::vector<ListNode*> nodesOf(const CursorList& list) {
  std::vector<ListNode*> nodes;
  for (ListNode* node = list.head(); node != nullptr; node = node->nextLink) nodes.push_back(node);
  return nodes;
}

inline const char* text(const void* element) { return static_cast<const char*>(element); }

// A string list whose element operations can be called directly, and made to refuse for one
// chosen element.
class StringList : public CursorList {
 public:
  explicit StringList(std::uint16_t maxCount = 100) : CursorList(0, maxCount) {}
  using CursorList::makeNode;
  using CursorList::storeElement;

  std::string refuseFetchOf;    // fetchElement refuses this string; empty: none
  std::string refuseReleaseOf;  // releaseElement refuses this string; empty: none

  int fetchElement(void* element, void* buffer) override {
    if (!refuseFetchOf.empty() && refuseFetchOf == text(element)) return 0;
    return CursorList::fetchElement(element, buffer);
  }
  int releaseElement(void* element, void* buffer) override {
    if (!refuseReleaseOf.empty() && refuseReleaseOf == text(element)) return 0;
    return CursorList::releaseElement(element, buffer);
  }
};

// Disarms the fault switch around every test, so an armed allocation failure never leaks out.
class ListTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::faults::reset(); }
  void TearDown() override { platform::faults::reset(); }
};

// Appends `strings` in that order and leaves no cursor.
inline void fill(CursorList& list, const std::vector<std::string>& strings) {
  list.seek(list.count());
  for (const std::string& s : strings) list.insertAfter(s.c_str());
  list.seek(0);
}

}  // namespace ferrow::list_testing
