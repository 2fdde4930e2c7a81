// Win32 error codes become the DOS numbers and texts an error line prints, the same as on POSIX.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_error.h"

namespace platform {
namespace {

struct MappingCase {
  DWORD hostError;
  int dosError;
  std::string text;
};

TEST(DosErrorWin32Test, HostErrorsMapToTheNumbersAndTextsOfThePosixHost) {
  const std::vector<MappingCase> cases = {
      {ERROR_FILE_NOT_FOUND, 2, "No such file or directory\n"},
      {ERROR_PATH_NOT_FOUND, 2, "No such file or directory\n"},
      {ERROR_INVALID_NAME, 2, "No such file or directory\n"},  // e.g. a wildcard in the name
      {ERROR_ACCESS_DENIED, 5, "Permission denied\n"},
      {ERROR_ALREADY_EXISTS, 5, "Permission denied\n"},
      {ERROR_FILE_EXISTS, 5, "Permission denied\n"},
      {ERROR_SHARING_VIOLATION, 5, "Permission denied\n"},
      {ERROR_INVALID_DRIVE, 15, "Invalid drive specified\n"},
      {ERROR_NOT_SAME_DEVICE, 17, "Not same device\n"},
      {ERROR_DISK_FULL, 18, "No space left on device\n"},
      {ERROR_HANDLE_DISK_FULL, 18, "No space left on device\n"},
      {ERROR_WRITE_FAULT, 19, "Input/output error\n"},
      {ERROR_FILENAME_EXCED_RANGE, 20, "File name too long\n"},
      {ERROR_NOT_READY, 45, "Drive not ready\n"},
      {ERROR_WRITE_PROTECT, 50, "Read-only file system\n"},
      {ERROR_CANT_RESOLVE_FILENAME, 26, "Too many levels of symbolic links\n"},
      {ERROR_NO_UNICODE_TRANSLATION, 2, "No such file or directory\n"},  // not UTF-8
  };
  for (const MappingCase& c : cases) {
    SCOPED_TRACE(c.hostError);
    EXPECT_EQ(c.dosError, setLastHostError(static_cast<int>(c.hostError)));
    EXPECT_EQ(c.dosError, lastError());
    EXPECT_EQ(c.text, errorText(lastError()));
  }
}

// An unlisted code shares the catch-all number; its text is the system's own message, or names the
// code where the system has none.
TEST(DosErrorWin32Test, AnUnlistedHostErrorIsNamedBySystemTextOrCode) {
  const int number = setLastHostError(ERROR_INVALID_EA_NAME);
  EXPECT_GT(number, 17);
  const std::string text = errorText(number);
  EXPECT_EQ(std::string::npos, text.find("Unknown host error")) << text;
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ('\n', text.back());
  EXPECT_NE('.', text[text.size() - 2]) << "the message's own full stop goes";
  EXPECT_EQ(std::string::npos, text.find('\r'));
  // A code with the customer bit set is nobody's system message.
  EXPECT_EQ(number, setLastHostError(0x20000001)) << "one catch-all number";
  EXPECT_STREQ("Unknown host error 536870913\n", errorText(number));
}

TEST(DosErrorWin32Test, EveryNumberHasATextEndingInALineFeed) {
  for (int number = -1; number <= 60; ++number) {
    const char* text = errorText(number);
    ASSERT_NE(nullptr, text) << number;
    const std::size_t length = std::strlen(text);
    ASSERT_GT(length, 1u) << number;
    EXPECT_EQ('\n', text[length - 1]) << number;
  }
}

}  // namespace
}  // namespace platform
