// The console that tees the run's lines into the log FERROW_LOG names, against the fault switch:
// every log call is a host call that can fail, and a failure costs one screen line, once.
#include "platform/logged_console.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "platform/dos_error.h"
#include "platform/faults.h"
#include "tests/support/recording_console.h"
#include "tests/support/scratch_dir.h"

namespace platform {
namespace {

using ferrow::testing::InstalledConsole;
using ferrow::testing::readFile;
using ferrow::testing::RecordingConsole;
using ferrow::testing::ScratchDir;

class LoggedConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, setenv("FERROW_LOG", log.c_str(), 1)); }
  void TearDown() override { unsetenv("FERROW_LOG"); }

  ScratchDir scratch;
  const std::string log = scratch / "ferrow.log";
  RecordingConsole screen;
  InstalledConsole installed{screen};
};

// The log's lines without their stamps, each stamp checked for its form.
std::string unstamped(const std::string& text) {
  static const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[\d+\] )");
  std::string lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    std::smatch found;
    EXPECT_TRUE(std::regex_search(line, found, stamp) && found.position(0) == 0) << line;
    lines += line.substr(found.length(0)) + "\n";
  }
  EXPECT_EQ(text.size(), start) << "the log ends with a whole line";
  return lines;
}

TEST_F(LoggedConsoleTest, LinesBuiltInPiecesAreLoggedWholeAndNamesEscaped) {
  {
    LoggedConsole logged;
    EXPECT_EQ(&logged, &console());
    consoleWrite("Moving ");
    consoleWriteName("A\r\nB.PKT");
    consoleWrite(" => IN\\AB.PKT\r\n");
    consoleWrite("   No such file or directory\n\r\n");
    consoleWrite("no line end");
  }
  EXPECT_EQ(&screen, &console()) << "the console it replaced is back";
  EXPECT_EQ("Moving A\r\nB.PKT => IN\\AB.PKT\r\n   No such file or directory\n\r\nno line end",
            screen.text());
  EXPECT_EQ("Moving A\\r\\nB.PKT => IN\\AB.PKT\n   No such file or directory\nno line end\n",
            unstamped(readFile(log)));
}

// The open is the first log call and each line one more; whichever fails, the screen gets one
// line naming the log, the log is left alone from then on, and the run's own last error stays.
TEST_F(LoggedConsoleTest, AFailingLogCallCostsOneScreenLineOnce) {
  for (unsigned failing = 1; failing <= 3; ++failing) {
    SCOPED_TRACE("log call " + std::to_string(failing) + " fails");
    std::remove(log.c_str());
    RecordingConsole own;
    InstalledConsole ownInstalled{own};
    faults::reset();
    faults::failNth(FaultPoint::log, failing, EIO);
    {
      LoggedConsole logged;
      for (const char* line : {"first\r\n", "second\r\n", "third\r\n"}) {
        setLastError(kNoSuchFile);
        consoleWrite(line);
        EXPECT_EQ(kNoSuchFile, lastError());
      }
    }
    const std::string refusal = std::string(failing == 1 ? "Cannot open" : "Cannot write") +
                                " the log " + log + ": Input/output error\r\n\n";
    const std::string shown[] = {"first\r\n", "second\r\n", "third\r\n"};
    std::string expected = failing == 1 ? refusal : "";
    for (unsigned i = 0; i < 3; ++i) {
      expected += shown[i];
      if (failing == i + 2) expected += refusal;
    }
    EXPECT_EQ(expected, own.text());
    EXPECT_EQ(failing, faults::callsSoFar(FaultPoint::log)) << "nothing tried after the failure";
    const std::string logged[] = {"", "", "", "first\n"};
    EXPECT_EQ(logged[failing], failing == 1 ? readFile(log) : unstamped(readFile(log)));
  }
}

TEST_F(LoggedConsoleTest, WithoutALogNamedNothingIsInstalledOrOpened) {
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    if (value == nullptr) {
      unsetenv("FERROW_LOG");
    } else {
      setenv("FERROW_LOG", value, 1);
    }
    LoggedConsole logged;
    EXPECT_EQ(&screen, &console());
    consoleWrite("line\r\n");
    EXPECT_EQ(0u, faults::callsSoFar(FaultPoint::log));
  }
  EXPECT_EQ("line\r\nline\r\n", screen.text());
}

}  // namespace
}  // namespace platform
