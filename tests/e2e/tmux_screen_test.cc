// What a person sees: the program in a real terminal emulator (tmux), its screen read back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/support/driver_run.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shown_text.h"

namespace ferrow {
namespace {

using testing::ScratchDir;
using testing::upper;
using testing::writeFile;

// Runs a shell command and returns what it printed.
std::string shell(const std::string& command, int* status = nullptr) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    std::size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
    const int result = pclose(pipe);
    if (status != nullptr) *status = result;
  }
  return output;
}

class TmuxScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    // A server of its own for each test: the last test's, ended in its TearDown, may still be on
    // its way out, and a client that meets it fails.
    static int tests = 0;
    socket = "ferrow-test-" + std::to_string(getpid()) + "-" + std::to_string(++tests);
  }
  void TearDown() override { shell(tmux("kill-server") + " 2>/dev/null"); }

  std::string tmux(const std::string& arguments) const {
    return "tmux -u -f /dev/null -L " + socket + " " + arguments;
  }

  // Starts `command` in an 80x25 pane and returns the pane's text once the command has ended
  // (the shell then prints its exit code and waits); with `escapes`, its colours too.
  std::string screenOf(const std::string& command, bool escapes = false) {
    // A session of its own each time: killing the last session ends the server, and a client
    // that meets a server on its way out fails.
    const std::string session = "run" + std::to_string(++sessions);
    shell(tmux("new-session -d -x 80 -y 25 -s " + session + " \"sleep 0.3; " + command +
               "; echo EXIT=\\$?; sleep 60\""));
    const std::string capture =
        tmux(std::string("capture-pane -p ") + (escapes ? "-e " : "") + "-t " + session);
    std::string screen;
    for (int tries = 0; tries < 200; ++tries) {
      screen = shell(capture);
      if (screen.find("EXIT=") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return screen;
  }

  std::string socket;
  int sessions = 0;
  ScratchDir scratch;
};

TEST_F(TmuxScreenTest, ThePersonAtTheTerminalSeesTheBannerTheMovesAndTheErrors) {
  ASSERT_EQ(0, mkdir((scratch / "i").c_str(), 0777));
  writeFile(scratch / "a.pkt", "ay");
  const std::string command = "cd " + scratch.path() + " && LANG=C.UTF-8 " FERROW_BINARY " " +
                              scratch.path() + "/i X.ARC a.pkt gone.pkt";

  const std::string cwd = upper(scratch.path()) + "\\";
  const std::string out = upper(scratch.path()) + "/I\\";
  const std::string lines = "Moving " + cwd + "A.PKT => " + out + "A.PKT\n" +  //
                            "Moving " + cwd + "GONE.PKT => " + out + "GONE.PKT\n" +
                            "   No such file or directory\n\nEXIT=2\n";
  // The lines are compared whole: a scratch path longer than /tmp's would wrap them.
  if (("Moving " + cwd + "GONE.PKT => " + out + "GONE.PKT").size() > 80) {
    GTEST_SKIP() << "the path of " << scratch.path() << " makes a line wider than the 80 columns";
  }

  const std::string screen = screenOf(command);

  EXPECT_EQ(0u, screen.find(testing::plainBanner() + lines)) << screen;

  const std::string coloured = screenOf(command, true);
  EXPECT_NE(std::string::npos, coloured.find("\x1b[96m")) << "the banner in bright cyan";
  EXPECT_NE(std::string::npos, coloured.find("\x1b[36mMoving")) << "the run in cyan";
}

TEST_F(TmuxScreenTest, TheUsageScreenStartsAtTheTopOfACleanScreen) {
  const std::string screen = screenOf("echo left over from before; LANG=C.UTF-8 " FERROW_BINARY);
  const std::string usage =
      "Usage:\n\n   Ferrow <output_path> <archive_name> <xyz.PKT zyx.PKT ...>\n";
  EXPECT_EQ(0u, screen.find(testing::plainBanner() + usage)) << screen;
  EXPECT_EQ(std::string::npos, screen.find("left over")) << "the screen was cleared";
  EXPECT_NE(std::string::npos, screen.find("      locally.\n\nEXIT=1\n")) << screen;
}

}  // namespace
}  // namespace ferrow
