// The Windows host's text: every UTF-16 name comes back unchanged through the program's UTF-8, and
// bytes that are no such UTF-8 are refused rather than turned into some other name.
#include "platform/win32/host_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_error.h"

namespace platform {
namespace {

TEST(HostTextWin32Test, EveryHostNameRoundTripsThroughTheProgramsText) {
  struct TextCase {
    const wchar_t* host;
    const char* program;
  };
  const std::vector<TextCase> cases = {
      {L"C:\\FIDO\\00AB0001.PKT", "C:\\FIDO\\00AB0001.PKT"},
      {L"C:\\Users\\Jos\u00e9", "C:\\Users\\Jos\xC3\xA9"},          // in code page 437
      {L"\u0141\u00f3d\u017a", "\xC5\x81\xC3\xB3" "d\xC5\xBA"},     // outside it
      {L"\u65e5\u672c", "\xE6\x97\xA5\xE6\x9C\xAC"},                // three bytes each
      {L"\U0001F600", "\xF0\x9F\x98\x80"},                          // a surrogate pair
      {L"a\xD800z", "a\xED\xA0\x80z"},                              // a lone high surrogate
      {L"\xDC00", "\xED\xB0\x80"},                                  // a lone low one
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.program);
    char text[64];
    ASSERT_TRUE(toProgramText(c.host, text, sizeof text));
    EXPECT_STREQ(c.program, text);
    WidePath back;
    ASSERT_TRUE(toWidePath(text, back));
    EXPECT_EQ(std::wstring(c.host), std::wstring(back.text));
  }
}

TEST(HostTextWin32Test, BytesThatAreNoUtf8NameNoFile) {
  for (const char* bytes : {
           "\xC3",                      // cut short
           "a\xE9z",                    // code page 1252's e acute alone
           "\xC0\xAF",                  // an overlong slash
           "\xF4\x90\x80\x80",          // beyond U+10FFFF
           "\xED\xA0\xBD\xED\xB8\x80",  // a pair in two halves: a second spelling of U+1F600
       }) {
    SCOPED_TRACE(bytes);
    WidePath wide;
    wide.text[0] = L'x';
    EXPECT_FALSE(toWidePath(bytes, wide));
    EXPECT_EQ(L'\0', wide.text[0]);
    EXPECT_EQ(kNoSuchFile, lastError());
  }
}

TEST(HostTextWin32Test, TextThatDoesNotFitIsRefusedNeverCut) {
  const std::string longest(MAX_PATH - 1, 'a');
  WidePath wide;
  EXPECT_TRUE(toWidePath(longest.c_str(), wide));
  EXPECT_FALSE(toWidePath((longest + "a").c_str(), wide));
  EXPECT_EQ(kNameTooLong, lastError());

  char text[6];  // "Jos\xC3\xA9" and its terminator need 6; the accent alone takes 2
  std::memset(text, '#', sizeof text);
  EXPECT_TRUE(toProgramText(L"Jos\u00e9", text, sizeof text));
  EXPECT_FALSE(toProgramText(L"Jos\u00e9", text, sizeof text - 1));
  EXPECT_STREQ("", text);
  EXPECT_EQ(kNameTooLong, lastError());
}

}  // namespace
}  // namespace platform
