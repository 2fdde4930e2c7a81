// Helpers shared by the CursorList tests: an invariant check to run after every step, readers
// that take a list's contents without moving its cursor, and the fixture that disarms the
// fault switch. The refusing string list is picky_string_list.h.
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
