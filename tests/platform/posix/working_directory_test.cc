// Reading the working directory: the host's own, whole or not at all.
#include "platform/working_directory.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/faults.h"
#include "tests/support/scratch_dir.h"

namespace platform {
namespace {

constexpr char kUntouched = '#';

class WorkingDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    faults::reset();
    setLastError(kNoError);
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    saved_ = saved;
    // The host's spelling of the scratch directory, symbolic links resolved, as getcwd gives it.
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(scratch_.path().c_str(), resolved), nullptr);
    scratchPath_ = resolved;
    ASSERT_EQ(chdir(scratchPath_.c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(saved_.c_str()), 0);
    faults::reset();
    setLastError(kNoError);
  }

  // The error number the program gives a directory that does not fit.
  static int doesNotFit() {
    const int number = setLastHostError(ENAMETOOLONG);
    setLastError(kNoError);
    return number;
  }

  ferrow::testing::ScratchDir scratch_;
  std::string scratchPath_;

 private:
  std::string saved_;
};

TEST_F(WorkingDirectory, ReadsTheHostDirectory) {
  std::vector<char> buffer(scratchPath_.size() + 1 + 8, kUntouched);
  ASSERT_TRUE(readWorkingDirectory(buffer.data(), buffer.size()));
  EXPECT_EQ(std::string(buffer.data()), scratchPath_);
  EXPECT_EQ(lastError(), kNoError);
}

// The driver passes a buffer sized to its limit: a directory one character too long must be
// refused, not cut, and nothing may be written past the buffer.
TEST_F(WorkingDirectory, FitsExactlyOrIsRefused) {
  const int tooLong = doesNotFit();
  const std::size_t exact = scratchPath_.size() + 1;
  for (std::size_t size : {exact, exact - 1, std::size_t{1}}) {
    SCOPED_TRACE("size " + std::to_string(size));
    std::vector<char> buffer(size + 8, kUntouched);
    const bool fits = size == exact;
    EXPECT_EQ(readWorkingDirectory(buffer.data(), size), fits);
    if (fits) {
      EXPECT_EQ(std::string(buffer.data()), scratchPath_);
    } else {
      EXPECT_EQ(buffer[0], '\0');
      EXPECT_EQ(lastError(), tooLong);
    }
    for (std::size_t i = size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kUntouched) << i;
  }
}

TEST_F(WorkingDirectory, ZeroSizeWritesNothing) {
  const int tooLong = doesNotFit();
  char buffer[1] = {kUntouched};
  EXPECT_FALSE(readWorkingDirectory(buffer, 0));
  EXPECT_EQ(buffer[0], kUntouched);
  EXPECT_EQ(lastError(), tooLong);
}

TEST_F(WorkingDirectory, InjectedFaultFailsTheRead) {
  struct Case {
    int hostError;
    int dosError;
  };
  const int noSpace = setLastHostError(ENOSPC);
  for (const Case& c :
       {Case{EACCES, kPermissionDenied}, Case{ENOENT, kNoSuchFile}, Case{ENOSPC, noSpace}}) {
    SCOPED_TRACE(std::strerror(c.hostError));
    faults::reset();
    setLastError(kNoError);
    faults::failNth(FaultPoint::workingDirectory, 1, c.hostError);
    char buffer[PATH_MAX];
    std::memset(buffer, kUntouched, sizeof buffer);
    EXPECT_FALSE(readWorkingDirectory(buffer, sizeof buffer));
    EXPECT_TRUE(faults::fired());
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(lastError(), c.dosError);
    // The fault was for one call only: the next read works.
    EXPECT_TRUE(readWorkingDirectory(buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), scratchPath_);
  }
}

// A directory removed under the running program cannot be read back: the host's own failure.
TEST_F(WorkingDirectory, RemovedDirectoryIsNoSuchFile) {
  const std::string gone = scratchPath_ + "/gone";
  ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
  ASSERT_EQ(chdir(gone.c_str()), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  char buffer[PATH_MAX];
  std::memset(buffer, kUntouched, sizeof buffer);
  EXPECT_FALSE(readWorkingDirectory(buffer, sizeof buffer));
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(lastError(), kNoSuchFile);
}

}  // namespace
}  // namespace platform
