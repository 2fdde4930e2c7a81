// The working directory of a Windows process, with its drive, as the run qualifies bare names.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/dos_error.h"
#include "platform/faults.h"
#include "platform/working_directory.h"
#include "tests/platform/win32/scratch_folder.h"

namespace platform {
namespace {

// The working directory belongs to the whole process, so a test's change would reach the next one
// if the saved copy were not put back. The fault switches are reset on both sides of a test for
// the same reason.
class WorkingDirectoryWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    GetCurrentDirectoryA(sizeof before, before);
    faults::reset();
  }
  void TearDown() override {
    SetCurrentDirectoryA(before);
    faults::reset();
  }

  char before[MAX_PATH] = {};
};

TEST_F(WorkingDirectoryWin32Test, ReadsTheDirectoryWithItsDriveAndARootWithItsBackslash) {
  ferrow::testing::ScratchFolder scratch;
  ASSERT_TRUE(SetCurrentDirectoryA(scratch.path().c_str()));
  char text[MAX_PATH];
  ASSERT_TRUE(readWorkingDirectory(text, sizeof text));
  EXPECT_EQ(0, lstrcmpiA(scratch.path().c_str(), text)) << text;
  EXPECT_EQ(':', text[1]);

  // A root keeps its backslash because "C:" alone means the current directory on that drive.
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
  ASSERT_TRUE(readWorkingDirectory(text, sizeof text));
  EXPECT_STREQ("C:\\", text);
  SetCurrentDirectoryA(before);  // the scratch folder goes before the fixture restores it
}

TEST_F(WorkingDirectoryWin32Test, ADirectoryThatDoesNotFitIsRefusedNeverCut) {
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\windows"));
  char text[10];  // "C:\windows" and its terminator need 11
  // With the buffer filled, the empty string expected below can only come from the failed call
  // itself.
  std::memset(text, '#', sizeof text);
  EXPECT_FALSE(readWorkingDirectory(text, sizeof text));
  EXPECT_STREQ("", text);
  EXPECT_STREQ("File name too long\n", errorText(lastError()));
  // The exact fit: ten characters and the terminator. Together with the ten-byte buffer above it
  // pins the limit from both sides.
  char exact[11];
  EXPECT_TRUE(readWorkingDirectory(exact, sizeof exact));
  EXPECT_EQ(0, lstrcmpiA("C:\\windows", exact));
}

TEST_F(WorkingDirectoryWin32Test, TheFaultSwitchFailsTheRead) {
  faults::failNth(FaultPoint::workingDirectory, 1, ERROR_NOT_READY);
  // Starts non-empty to show that a failed read clears the buffer.
  char text[MAX_PATH] = "untouched";
  EXPECT_FALSE(readWorkingDirectory(text, sizeof text));
  EXPECT_STREQ("", text);
  EXPECT_STREQ("Drive not ready\n", errorText(lastError()));
}

}  // namespace
}  // namespace platform
