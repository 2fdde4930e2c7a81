#include "list/no_case_compare.h"

#include <gtest/gtest.h>

namespace ferrow {
namespace {

TEST(CompareNoCaseTest, FoldsOnlyAToZAndComparesUnsignedBytes) {
  struct Case {
    const char* first;
    const char* second;
    int want;  // the difference of the first differing folded bytes
  };
  const Case cases[] = {
      {"", "", 0},
      {"a", "A", 0},
      {"00ab0001.pkt", "00AB0001.PKT", 0},
      {"abc", "ABD", 'C' - 'D'},
      {"ab", "a", 'B'},           // a prefix sorts first
      {"[", "a", '[' - 'A'},      // 'a' folds to 0x41, below '['
      {"_", "a", '_' - 'A'},
      {"`", "@", '`' - '@'},      // the neighbours of the letters are not folded
      {"{", "[", '{' - '['},
      {"\xC3\xA4", "\xC3\x84", 0xA4 - 0x84},  // a with umlaut, in UTF-8: not folded
      {"\xE1", "Z", 0xE1 - 'Z'},  // a high byte counts as unsigned
      {"\xFF", "", 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.first << "\" vs \"" << c.second << '"');
    EXPECT_EQ(c.want, compareNoCase(c.first, c.second));
    EXPECT_EQ(-c.want, compareNoCase(c.second, c.first));
  }
}

}  // namespace
}  // namespace ferrow
