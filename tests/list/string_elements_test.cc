// The default element operations for NUL-terminated strings.
#include <cstring>
#include <string>
#include <vector>

#include "list/cursor_list.h"
#include "tests/list/list_test_support.h"
#include "tests/list/picky_string_list.h"

namespace ferrow::list_testing {
namespace {

using StringElementsTest = ListTest;

TEST_F(StringElementsTest, StoreNeverGrowsTheElement) {
  struct Case {
    const char* initial;
    std::vector<const char*> stores;
    // The element's bytes afterwards, up to the initial terminator: what a store leaves behind
    // its new terminator must still be the old text.
    std::string bytes;
  };
  const Case cases[] = {
      {"ABC", {"xyz"}, std::string("xyz\0", 4)},
      {"ABC", {"123456"}, std::string("123\0", 4)},  // cut at the old terminator
      {"ABCDEF", {"xy"}, std::string("xy\0DEF\0", 7)},
      {"ABCDEF", {"xy", "123456789"}, std::string("12\0DEF\0", 7)},  // bound by the shorter one
      {"ABC", {""}, std::string("\0BC\0", 4)},
      {"", {"abc"}, std::string("\0", 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.initial);
    PickyStringList list;
    void* element = list.insertAfter(c.initial);
    ASSERT_NE(nullptr, element);
    for (const char* data : c.stores) EXPECT_EQ(1, list.storeElement(element, data));
    EXPECT_EQ(c.bytes, std::string(text(element), c.bytes.size()));
  }
}

TEST_F(StringElementsTest, WholeStringsGoInAndComeOut) {
  const std::string longName(5000, 'p');
  for (const std::string& s : {std::string(), std::string("00AB0001.PKT"), longName}) {
    SCOPED_TRACE(s.size());
    PickyStringList list;
    ListNode* node = list.makeNode(s.c_str());
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(nullptr, node->nextLink);
    EXPECT_EQ(nullptr, node->prevLink);
    void* element = list.insertAfterNode(node);
    ASSERT_NE(nullptr, element);

    std::vector<char> buffer(s.size() + 2, '#');
    EXPECT_EQ(1, list.fetchElement(element, buffer.data()));
    EXPECT_EQ(s, std::string(buffer.data()));
    EXPECT_EQ('#', buffer[s.size() + 1]);  // the terminator, and not a byte more

    EXPECT_EQ(1, list.releaseElement(element, nullptr));  // no buffer: still agrees
    std::fill(buffer.begin(), buffer.end(), '#');
    EXPECT_EQ(1, list.popFront(buffer.data()));
    EXPECT_EQ(s, std::string(buffer.data()));
    EXPECT_EQ('#', buffer[s.size() + 1]);
  }
}

}  // namespace
}  // namespace ferrow::list_testing
