// The run's log under FERROW_LOG, on the built program: what it holds and in what form, runs that
// append to it at once, and a log that cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty_run.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shown_text.h"

namespace ferrow {
namespace {

using testing::listDir;
using testing::readFile;
using testing::RunOptions;
using testing::RunResult;
using testing::ScratchDir;
using testing::upper;
using testing::writeFile;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// "YYYY-MM-DD hh:mm:ss [PID] " and the line.
const std::regex kLogLine(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) \[(\d+)\] (.*))");

class RunLogTest : public ::testing::Test {
 protected:
  std::string log() const { return scratch / "ferrow.log"; }

  // A spool of its own: `names` in its outbound, an empty inbound.
  std::string makeSpool(const std::string& name, const std::vector<std::string>& packets) {
    const std::string spool = scratch / name;
    EXPECT_EQ(0, mkdir(spool.c_str(), 0777));
    EXPECT_EQ(0, mkdir((spool + "/out").c_str(), 0777));
    EXPECT_EQ(0, mkdir((spool + "/in").c_str(), 0777));
    for (const std::string& packet : packets) writeFile(spool + "/out/" + packet, "packet " + packet);
    return spool;
  }

  RunResult run(const std::string& spool, std::vector<std::string> packets, const char* logPath,
                bool withTerminal) {
    RunOptions options;
    options.argv = {FERROW_BINARY, spool + "/in", "x.arc"};
    options.argv.insert(options.argv.end(), packets.begin(), packets.end());
    options.workingDirectory = spool + "/out";
    options.environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    if (logPath != nullptr) options.environment->push_back(std::string("FERROW_LOG=") + logPath);
    options.withTerminal = withTerminal;
    RunResult result = testing::runProgram(options);
    EXPECT_EQ("", result.failure);
    EXPECT_FALSE(result.timedOut);
    return result;
  }

  ScratchDir scratch;
};

// Every line the run shows after its banner, and only those, as standard error's plain text shows
// it (a control byte in a name escaped), after the local time and the process id. The screen is
// the same as without a log, and a usage screen logs nothing at all.
TEST_F(RunLogTest, TheLogHoldsTheRunsLinesStampedAndTheScreenIsUnchanged) {
  const std::vector<std::string> packets = {"b.pkt", "a\x1b" "c.pkt", "gone.pkt"};
  const std::string withLog = makeSpool("logged", {"b.pkt", "a\x1b" "c.pkt"});
  const std::string without = makeSpool("plain", {"b.pkt", "a\x1b" "c.pkt"});
  const std::string before = localNow();
  const RunResult logged = run(withLog, packets, log().c_str(), true);
  const std::string after = localNow();
  const RunResult plain = run(without, packets, nullptr, true);

  EXPECT_EQ(2, logged.exitCode);
  EXPECT_EQ(plain.exitCode, logged.exitCode);
  const std::string cwdWith = upper(withLog) + "/OUT\\";
  EXPECT_EQ(replaceAll(plain.terminal, upper(without), upper(withLog)), logged.terminal)
      << "the log changes nothing on the screen";
  EXPECT_EQ("A\x1b" "C.PKT B.PKT", listDir(withLog + "/in"));

  const std::string in = upper(withLog) + "/IN\\";
  const std::vector<std::string> expected = {
      "Moving " + cwdWith + "A\\x1bC.PKT => " + in + "A\\x1bC.PKT",
      "Moving " + cwdWith + "B.PKT => " + in + "B.PKT",
      "Moving " + cwdWith + "GONE.PKT => " + in + "GONE.PKT",
      "   No such file or directory",
  };
  const std::vector<std::string> lines = linesOf(readFile(log()));
  ASSERT_EQ(expected.size(), lines.size()) << readFile(log());
  std::string pid;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(lines[i], parts, kLogLine));
    EXPECT_LE(before, parts[1].str());
    EXPECT_GE(after, parts[1].str());
    if (pid.empty()) pid = parts[2].str();
    EXPECT_EQ(pid, parts[2].str()) << "one process";
    EXPECT_EQ(expected[i], parts[3].str());
  }

  // A second run appends; a usage screen neither opens nor writes the log.
  const std::string again = makeSpool("again", {"c.pkt"});
  EXPECT_EQ(0, run(again, {"c.pkt"}, log().c_str(), false).exitCode);
  const std::string usageLog = scratch / "usage.log";
  EXPECT_EQ(1, run(again, {"/?"}, usageLog.c_str(), false).exitCode);
  EXPECT_EQ(expected.size() + 1, linesOf(readFile(log())).size());
  EXPECT_FALSE(testing::fileExists(usageLog));
  // Created 0640 less the umask: its group may read it, others not.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat status {};
  ASSERT_EQ(0, stat(log().c_str(), &status));
  EXPECT_EQ(0640u & ~mask, status.st_mode & 07777u);
}

// Two runs appending to one log at once: every line whole, each run's lines in its own order.
TEST_F(RunLogTest, RunsAtOnceAppendWholeLines) {
  constexpr int kPackets = 400;
  std::vector<std::string> packets;
  for (int i = 0; i < kPackets; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%08X.PKT", i);
    packets.push_back(name);
  }
  const std::string first = makeSpool("first", packets);
  const std::string second = makeSpool("second", packets);
  RunResult firstRun;
  RunResult secondRun;
  std::thread other([&] { secondRun = run(second, packets, log().c_str(), false); });
  firstRun = run(first, packets, log().c_str(), false);
  other.join();
  EXPECT_EQ(0, firstRun.exitCode);
  EXPECT_EQ(0, secondRun.exitCode);

  std::vector<std::string> seen[2];
  std::string pids[2];
  for (const std::string& line : linesOf(readFile(log()))) {
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(line, parts, kLogLine)) << line;
    const std::string text = parts[3].str();
    const int which = text.find(upper(first) + "/OUT\\") != std::string::npos ? 0 : 1;
    if (pids[which].empty()) pids[which] = parts[2].str();
    EXPECT_EQ(pids[which], parts[2].str()) << line;
    seen[which].push_back(text);
  }
  for (int which = 0; which < 2; ++which) {
    const std::string spool = upper(which == 0 ? first : second);
    ASSERT_EQ(static_cast<std::size_t>(kPackets), seen[which].size());
    for (int i = 0; i < kPackets; ++i) {
      EXPECT_EQ("Moving " + spool + "/OUT\\" + packets[i] + " => " + spool + "/IN\\" + packets[i],
                seen[which][i]);
    }
  }
  EXPECT_NE(pids[0], pids[1]);
}

// A log that cannot be opened or written costs one line on the screen, right where it failed, and
// changes neither the moves nor the exit code.
TEST_F(RunLogTest, AnUnwritableLogCostsOneLineAndChangesNothingElse) {
  ASSERT_EQ(0, mkdir((scratch / "adirectory").c_str(), 0777));
  struct Case {
    std::string log;
    std::string line;
  };
  const std::vector<Case> cases = {
      {scratch / "none/ferrow.log",
       "Cannot open the log " + scratch / "none/ferrow.log" + ": No such file or directory"},
      {scratch / "adirectory",
       "Cannot open the log " + scratch / "adirectory" + ": Permission denied"},
      {"/dev/full", "Cannot write the log /dev/full: No space left on device"},
  };
  const std::vector<std::string> packets = {"a.pkt", "gone.pkt", "b.pkt"};
  int spools = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    const std::string logged = makeSpool("logged" + std::to_string(spools), {"a.pkt", "b.pkt"});
    const std::string plain = makeSpool("plain" + std::to_string(spools++), {"a.pkt", "b.pkt"});
    const RunResult withLog = run(logged, packets, c.log.c_str(), false);
    const RunResult without = run(plain, packets, nullptr, false);
    EXPECT_EQ(2, withLog.exitCode);
    EXPECT_EQ("A.PKT B.PKT", listDir(logged + "/in"));
    EXPECT_EQ("", listDir(logged + "/out"));
    std::vector<std::string> lines = linesOf(withLog.standardError);
    const std::vector<std::string> expected =
        linesOf(replaceAll(without.standardError, upper(plain), upper(logged)));
    // A log that will not open says so before the first line; one that will not take a line,
    // right after that line.
    const auto refusal = std::find(lines.begin(), lines.end(), c.line);
    ASSERT_NE(lines.end(), refusal) << withLog.standardError;
    EXPECT_EQ(c.log == "/dev/full" ? 3 : 2, refusal - lines.begin()) << withLog.standardError;
    ASSERT_EQ("", *(refusal + 1)) << "the refusal is followed by an empty line";
    lines.erase(refusal, refusal + 2);
    EXPECT_EQ(expected, lines);
  }
}

}  // namespace
}  // namespace ferrow
