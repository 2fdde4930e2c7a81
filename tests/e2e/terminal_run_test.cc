// The built program, run as a tosser runs it: on a terminal of its own, and without one. These
// tests read the exact bytes that reach the screen or standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/driver_run.h"
#include "tests/support/pty_run.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/second_file_system.h"
#include "tests/support/shown_text.h"

namespace ferrow {
namespace {

using testing::bannerTitle;
using testing::kBetaSignCp437;
using testing::kBetaSignUtf8;
using testing::listDir;
using testing::readFile;
using testing::RunOptions;
using testing::RunResult;
using testing::ScratchDir;
using testing::upper;
using testing::writeFile;

// What the terminal receives: colours as SGR sequences, CR as CR, LF as index (ESC D).
const std::string kBrightCyan = "\x1b[96;40m";
// This colour stays in force from the end of the banner: the expected "Moving" lines below carry
// no colour sequence of their own, and the usage screen has to switch to kLightGrey explicitly.
const std::string kCyan = "\x1b[36;40m";
const std::string kLightGrey = "\x1b[37;40m";
// Cursor home, then erase the display. Erasing does not move the cursor, so the home sequence is
// what puts the banner in the top left corner.
const std::string kClear = "\x1b[H\x1b[2J";
const std::string kReset = "\x1b[0m";
// The literal is split before the D because D is a hexadecimal digit: written as one piece, the
// escape would run on and be read as the single value 0x1bd.
const std::string kCrLf = "\r\x1b" "D";
// Index moves down one row and keeps the column, so a lone kLf gives a clean blank line only where
// a CR has already brought the cursor back to the left edge.
const std::string kLf = "\x1b" "D";

// Strings at namespace scope in one source file are constructed from top to bottom, so this one
// has to stay below the colour and line-end constants it is joined from.
const std::string kBannerOnTerminal = kBrightCyan + kClear + bannerTitle(kBetaSignUtf8) + kCrLf +
                                      "Packet mover for pointgate systems" + kCrLf + kCyan;

// The caller chooses both line ends, so one list of lines serves the terminal (kCrLf and kLf) and
// plain standard error ("\n" for both).
std::string usageText(const std::string& crlf, const std::string& lf) {
  // An empty entry stands for a blank line. With the terminal's line ends, "Usage:" followed by ""
  // becomes "Usage:", CR, ESC D, ESC D. The last entry gives the blank line that closes the
  // screen.
  const char* lines[] = {
      "Usage:", "", "   Ferrow <output_path> <archive_name> <xyz.PKT zyx.PKT ...>", "",
      "Where:", "",
      "   <output_path>  = The path that the packets should be",
      "                    moved TO.",
      "   <archive_name> = Should be inserted here by your tosser.",
      "                    This field is IGNORED!",
      "   <xyz.PKT ...>  = The names of the packet files to move.", "",
      "NOTE: Use in place of an archiver in your tosser, for the pointgate",
      "      systems. This way, your tosser will think it's building an",
      "      outbound archive, when in reality, it will just be moving the",
      "      raw packets to a place where Vortane can process them",
      "      locally.", ""};
  std::string text;
  for (const char* line : lines) {
    // An empty line is the lone line feed after a line that already ended in both.
    text += *line == '\0' ? lf : std::string(line) + crlf;
  }
  return text;
}

// Each test gets a fresh scratch directory holding "out", where the program is started and the
// packets wait, and "in", the usual destination. Packet names on the command lines are therefore
// relative to "out".
class TerminalRunTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on without its two
  // directories.
  void SetUp() override {
    ASSERT_EQ(0, mkdir(outbound().c_str(), 0777));
    ASSERT_EQ(0, mkdir(inbound().c_str(), 0777));
  }

  std::string outbound() const { return scratch / "out"; }
  std::string inbound() const { return scratch / "in"; }

  // Checks what has to hold for every run made through it and leaves the exit code, terminal and
  // standard error to the caller. The checks are non-fatal, because a function that returns a
  // value cannot use the ASSERT forms.
  RunResult run(std::vector<std::string> arguments, bool withTerminal = true,
                const char* lang = "C.UTF-8") {
    RunOptions options;
    options.argv = {FERROW_BINARY};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.workingDirectory = outbound();
    // The locale is part of the expected bytes: under C.UTF-8 the banner carries kBetaSignUtf8,
    // under C it carries kBetaSignCp437.
    options.environment = std::vector<std::string>{"PATH=/usr/bin:/bin", std::string("LANG=") + lang};
    options.withTerminal = withTerminal;
    RunResult result = testing::runProgram(options);
    EXPECT_EQ("", result.failure);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ("", result.standardOutput) << "nothing ever goes to standard output";
    return result;
  }

  ScratchDir scratch;
};

// The packets are named in descending order and in lower case, one of them stored in upper case.
// They still have to be found, be moved in ascending order of name and arrive in upper case.
TEST_F(TerminalRunTest, MovesPacketsAndShowsTheRunInColour) {
  writeFile(outbound() + "/00ab0002.pkt", "second");
  writeFile(outbound() + "/00AB0001.PKT", "first");

  const RunResult result = run({inbound(), "ARCHIVE.MO0", "00ab0002.pkt", "00ab0001.pkt"});

  const std::string cwd = upper(outbound()) + "\\";
  const std::string out = upper(inbound()) + "\\";
  EXPECT_EQ(0, result.exitCode);
  EXPECT_EQ(kBannerOnTerminal + "Moving " + cwd + "00AB0001.PKT => " + out + "00AB0001.PKT" +
                kCrLf + "Moving " + cwd + "00AB0002.PKT => " + out + "00AB0002.PKT" + kCrLf +
                kReset,
            result.terminal);
  EXPECT_EQ("", result.standardError);
  EXPECT_EQ("00AB0001.PKT 00AB0002.PKT", listDir(inbound()));
  EXPECT_EQ("first", readFile(inbound() + "/00AB0001.PKT"));
  // An empty source directory is what tells a move from a copy.
  EXPECT_EQ("", listDir(outbound()));
}

// A separator that closes the output path is its own: the destination is not given a second one,
// and the line keeps the separators as they were typed.
TEST_F(TerminalRunTest, AnOutputPathClosedByASeparatorGetsNoSecondOne) {
  // With "/" the expected destination ends in "IN/00AB0001.PKT", with "\" in "IN\00AB0001.PKT".
  // The separator is the typed one, not the backslash added when the path has none.
  for (const std::string separator : {"/", "\\"}) {
    SCOPED_TRACE(separator);
    // Written again on each pass, since the pass before moved it away.
    writeFile(outbound() + "/00ab0001.pkt", "first");

    const RunResult result = run({inbound() + separator, "ARCHIVE.MO0", "00ab0001.pkt"});

    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ(kBannerOnTerminal + "Moving " + upper(outbound()) + "\\00AB0001.PKT => " + upper(inbound()) +
                  separator + "00AB0001.PKT" + kCrLf + kReset,
              result.terminal);
    EXPECT_EQ("00AB0001.PKT", listDir(inbound()));
    EXPECT_EQ("first", readFile(inbound() + "/00AB0001.PKT"));
    EXPECT_EQ("", listDir(outbound()));
    // Clears the destination for the next separator. A file left from this pass would satisfy the
    // checks on the inbound directory without any move.
    std::remove((inbound() + "/00AB0001.PKT").c_str());
  }
}

// A rename cannot cross file systems, so here the packets have to be copied and their sources
// removed. Contents, destination listing and source listing are therefore all checked.
TEST_F(TerminalRunTest, AcrossFileSystemsThePacketsArriveByteForByteAndNothingElse) {
  FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(outbound(), testing::secondScratchParent());
  const ScratchDir memory(testing::secondScratchParent());
  // Neither size is a multiple of 1024: 5000 leaves 904 bytes over and 1025 leaves one. A copy in
  // blocks of 1024 bytes, or of a larger power of two, ends on a partial block.
  const std::string first = testing::patternBytes(5000, 1);
  const std::string second = testing::patternBytes(1025, 2);
  writeFile(outbound() + "/00ab0001.pkt", first);
  writeFile(outbound() + "/00ab0002.pkt", second);

  const RunResult result =
      run({memory.path(), "ARCHIVE.MO0", "00ab0002.pkt", "00ab0001.pkt"}, false);

  const std::string cwd = upper(outbound()) + "\\";
  const std::string out = upper(memory.path()) + "\\";
  EXPECT_EQ(0, result.exitCode);
  EXPECT_EQ(testing::plainBanner() + "Moving " + cwd + "00AB0001.PKT => " + out + "00AB0001.PKT\n" +
                "Moving " + cwd + "00AB0002.PKT => " + out + "00AB0002.PKT\n",
            result.standardError);
  EXPECT_EQ("00AB0001.PKT 00AB0002.PKT", listDir(memory.path())) << "no temporary left beside them";
  EXPECT_EQ(first, readFile(memory / "00AB0001.PKT"));
  EXPECT_EQ(second, readFile(memory / "00AB0002.PKT"));
  EXPECT_EQ("", listDir(outbound()));
}

// Ctrl-C during a copy: the hidden temporary goes, the process ends by the signal, and the
// terminal gets its colours reset right after the last line, as at a normal end.
TEST_F(TerminalRunTest, AnInterruptedCopyLeavesNoTemporaryAndResetsTheTerminal) {
  FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(outbound(), "/dev/shm");
  const ScratchDir memory("/dev/shm");
  // Large enough that the copy is still under way at its third write, which the second case
  // interrupts.
  const std::string packet = testing::patternBytes(300000, 3);
  // The first case stops the copy at its first write, the other lets two writes go by, so the
  // clean-up is checked at two stages of the temporary's life.
  for (const char* write : {"1", "3"}) {
    SCOPED_TRACE(std::string("SIGINT before write ") + write);
    writeFile(outbound() + "/00ab0001.pkt", packet);
    // run() does not fit here: it puts FERROW_BINARY first in the argument list, while this test
    // starts FERROW_INTERRUPTED_RUN and hands it the write to stop at.
    RunOptions options;
    options.argv = {FERROW_INTERRUPTED_RUN, write, memory.path(), "ARCHIVE.MO0", "00ab0001.pkt"};
    options.workingDirectory = outbound();
    options.environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    const RunResult result = testing::runProgram(options);
    ASSERT_EQ("", result.failure);
    EXPECT_EQ(SIGINT, result.signal);
    EXPECT_EQ(kBannerOnTerminal + "Moving " + upper(outbound()) + "\\00AB0001.PKT => " +
                  upper(memory.path()) + "\\00AB0001.PKT" + kCrLf + kReset,
              result.terminal);
    EXPECT_EQ("", listDir(memory.path())) << "no temporary left";
    // The source may go only after a complete copy, so an interrupted run has to leave it whole
    // and under its old name.
    EXPECT_EQ(packet, readFile(outbound() + "/00ab0001.pkt"));
  }
}

TEST_F(TerminalRunTest, AFailedMovePrintsItsErrorLineAndExitsWithTwo) {
  writeFile(outbound() + "/a.pkt", "ay");

  const RunResult result = run({inbound(), "X.ARC", "a.pkt", "gone.pkt"});

  const std::string cwd = upper(outbound()) + "\\";
  const std::string out = upper(inbound()) + "\\";
  EXPECT_EQ(2, result.exitCode);
  // The error text is followed by a bare line feed and then by CR and line feed, which leaves one
  // blank row below it. The move before it stays done and keeps its own line.
  EXPECT_EQ(kBannerOnTerminal + "Moving " + cwd + "A.PKT => " + out + "A.PKT" + kCrLf + "Moving " +
                cwd + "GONE.PKT => " + out + "GONE.PKT" + kCrLf +
                "   No such file or directory" + kLf + kCrLf + kReset,
            result.terminal);
  EXPECT_EQ("A.PKT", listDir(inbound()));
}

TEST_F(TerminalRunTest, HelpRequestsAndShortCommandLinesShowTheUsageScreen) {
  writeFile(outbound() + "/a.pkt", "ay");
  // The first two have fewer than three arguments. The others have enough, but hold "?" or
  // something beginning with "/?" as the second, last or first argument.
  const std::vector<std::vector<std::string>> commandLines = {
      {},
      {inbound(), "X.ARC"},
      {inbound(), "/?", "a.pkt"},
      {inbound(), "X.ARC", "a.pkt", "?"},
      {"/?x", "X.ARC", "a.pkt"},
  };
  for (const auto& commandLine : commandLines) {
    SCOPED_TRACE(::testing::PrintToString(commandLine));
    const RunResult result = run(commandLine);
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ(kBannerOnTerminal + kLightGrey + usageText(kCrLf, kLf) + kReset, result.terminal);
    // One packet serves all the command lines because none may move it, not even the three that
    // name it.
    EXPECT_EQ("a.pkt", listDir(outbound()));
    EXPECT_EQ("", listDir(inbound()));
  }
}

TEST_F(TerminalRunTest, DashQuestionMarkAndSlashHAreNotHelpRequests) {
  for (const char* argument : {"-?", "/h"}) {
    SCOPED_TRACE(argument);
    // Three arguments are enough for a run, so the odd one is taken as the archive name. Exit code
    // 2 for the missing packet, instead of 1, shows that no usage screen was chosen.
    const RunResult result = run({inbound(), argument, "missing.pkt"});
    EXPECT_EQ(2, result.exitCode) << "a run, whose only packet is missing";
    EXPECT_EQ(std::string::npos, result.terminal.find("Usage:"));
  }
}

TEST_F(TerminalRunTest, WithoutATerminalTheSameLinesGoToStandardErrorAsPlainText) {
  writeFile(outbound() + "/a.pkt", "ay");

  const RunResult result = run({inbound(), "X.ARC", "a.pkt", "gone.pkt"}, false);

  const std::string cwd = upper(outbound()) + "\\";
  const std::string out = upper(inbound()) + "\\";
  EXPECT_EQ(2, result.exitCode);
  EXPECT_EQ(testing::plainBanner() +
            "Moving " + cwd + "A.PKT => " + out + "A.PKT\n"
            "Moving " + cwd + "GONE.PKT => " + out + "GONE.PKT\n"
            "   No such file or directory\n\n",
            result.standardError);
  EXPECT_EQ("A.PKT", listDir(inbound()));

  const RunResult usage = run({}, false);
  EXPECT_EQ(1, usage.exitCode);
  EXPECT_EQ(testing::plainBanner() + usageText("\n", "\n"),
            usage.standardError);
}

TEST_F(TerminalRunTest, OutsideAUtf8LocaleTheBetaSignGoesOutAsItsOwnByte) {
  const RunResult result = run({}, true, "C");
  EXPECT_EQ(1, result.exitCode);
  // Only the start of the output is compared. kBannerOnTerminal cannot be used, since it is built
  // with the UTF-8 form of the sign.
  EXPECT_EQ(0u, result.terminal.find(kBrightCyan + kClear + bannerTitle(kBetaSignCp437) + kCrLf));
}

}  // namespace
}  // namespace ferrow
