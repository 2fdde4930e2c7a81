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
      {"y", "Y", 0},
      {"z", "Z", 0},              // the last letter folds like the others
      {"zz.pkt", "ZZ.PKT", 0},
      {"Z", "[", 'Z' - '['},      // the last letter and the byte after it
      {"z", "[", 'Z' - '['},      // 'z' folds to 0x5A, below '['
      {"[", "a", '[' - 'A'},      // 'a' folds to 0x41, below '['
      {"_", "a", '_' - 'A'},
      {"@", "A", '@' - 'A'},      // the first letter and the byte before it
      {"@", "a", '@' - 'A'},
      {"`", "a", '`' - 'A'},      // the bytes around the small letters are not folded
      {"`", "@", '`' - '@'},
      {"{", "z", '{' - 'Z'},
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
