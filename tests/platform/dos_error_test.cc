// DOS error numbers: host errors mapped to them, and the texts the error line prints.
#include "platform/dos_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace platform {
namespace {

class DosErrorNumbers : public ::testing::Test {
 protected:
  void SetUp() override { setLastError(kNoError); }
  void TearDown() override { setLastError(kNoError); }
};

TEST_F(DosErrorNumbers, HostErrorsWithADosNumber) {
  struct Case {
    int hostError;
    int dosError;
  };
  const std::vector<Case> cases = {
      {ENOENT, kNoSuchFile},          {ENOTDIR, kNoSuchFile},       {EEXIST, kPermissionDenied},
      {ENOTEMPTY, kPermissionDenied}, {EACCES, kPermissionDenied},  {EPERM, kPermissionDenied},
      {EISDIR, kPermissionDenied},    {EROFS, kReadOnlyFileSystem}, {ETXTBSY, kPermissionDenied},
      {EXDEV, kNotSameDevice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.hostError));
    setLastError(kNoError);
    EXPECT_EQ(setLastHostError(c.hostError), c.dosError);
    EXPECT_EQ(lastError(), c.dosError);
  }
}

TEST_F(DosErrorNumbers, DosTextsEndInALineFeed) {
  EXPECT_STREQ(errorText(kNoSuchFile), "No such file or directory\n");
  EXPECT_STREQ(errorText(kPermissionDenied), "Permission denied\n");
  EXPECT_STREQ(errorText(kInvalidDrive), "Invalid drive specified\n");
  EXPECT_STREQ(errorText(kNotSameDevice), "Not same device\n");
}

// Each of these keeps a number of its own, above DOS's, and the host's own text, so the error line
// after a full disk says so.
TEST_F(DosErrorNumbers, OtherHostErrorsKeepTheirOwnNumberAndText) {
  const std::vector<int> hostErrors = {
      ENOSPC, EIO,       ENAMETOOLONG, EMFILE,     ENFILE, ENOMEM, EFBIG,  EDQUOT,   ELOOP,
      EBUSY,  EINVAL,    ENXIO,        EBADF,      EINTR,  EAGAIN, ENODEV, EFAULT,   ESPIPE,
      EPIPE,  EOVERFLOW, EMLINK,       EOPNOTSUPP, ESTALE, ENOSYS, ERANGE, ENOTCONN,
  };
  std::set<int> numbers;
  for (int hostError : hostErrors) {
    SCOPED_TRACE(std::strerror(hostError));
    const int number = setLastHostError(hostError);
    EXPECT_GT(number, kNotSameDevice);
    EXPECT_EQ(lastError(), number);
    EXPECT_TRUE(numbers.insert(number).second) << "number " << number << " given twice";
    const std::string text = errorText(number);
#ifdef __GLIBC__
    EXPECT_EQ(text, std::string(std::strerror(hostError)) + "\n");
#else
    ASSERT_GT(text.size(), 1u);
    EXPECT_EQ(text.back(), '\n');
#endif
  }
}

// An unlisted host error shares the catch-all number, and its text is the host's own, or names the
// host error where the host has no text, so the error line is never empty nor wrong about the cause.
TEST_F(DosErrorNumbers, UnlistedHostErrorsShareOneNumberNamingTheError) {
  const int child = setLastHostError(ECHILD);
  const char* const text = errorText(child);
  EXPECT_GT(child, kNotSameDevice);
  EXPECT_STREQ(text, "No child processes\n");

  // The errors of a network mount that drops its server, each in the host's words.
  const struct {
    int hostError;
    const char* text;
  } network[] = {
      {ECONNABORTED, "Software caused connection abort\n"},
      {ECONNRESET, "Connection reset by peer\n"},
      {ETIMEDOUT, "Connection timed out\n"},
      {EHOSTUNREACH, "No route to host\n"},
  };
  for (const auto& c : network) {
    EXPECT_EQ(setLastHostError(c.hostError), child);
    EXPECT_STREQ(errorText(lastError()), c.text);
    EXPECT_EQ(errorText(child), text) << "the text is kept in one place that never moves";
  }

  EXPECT_EQ(setLastHostError(INT_MIN), child);
  EXPECT_EQ(errorText(child), "Unknown host error " + std::to_string(INT_MIN) + "\n");

  // A listed error is not disturbed by the catch-all.
  EXPECT_STREQ(errorText(setLastHostError(ENOSPC)), "No space left on device\n");
}

TEST_F(DosErrorNumbers, UnknownNumbersStillHaveAText) {
  for (int number : {1, 3, 16, 999, -1, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(number);
    const char* text = errorText(number);
    ASSERT_NE(text, nullptr);
    const std::string s = text;
    ASSERT_GT(s.size(), 1u);
    EXPECT_EQ(s.back(), '\n');
  }
}

TEST_F(DosErrorNumbers, SetDirectlyAndReadBack) {
  EXPECT_EQ(lastError(), kNoError);
  setLastError(kInvalidDrive);
  EXPECT_EQ(lastError(), kInvalidDrive);
  setLastHostError(EXDEV);
  EXPECT_EQ(lastError(), kNotSameDevice);
}

}  // namespace
}  // namespace platform
