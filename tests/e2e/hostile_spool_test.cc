// The built program against what a hostile machine or a careless sysop puts in its way: a run in
// the background of a terminal that stops background writers, names that hold control bytes, a
// parent directory that may be searched but not listed, and output paths that cannot take a
// packet. Everything on real files and processes.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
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

// The console's text as a UTF-8 terminal receives it: CR as CR, LF as index (ESC D).
std::string onTerminal(const std::string& text) {
  std::string bytes;
  for (const char c : text) bytes += c == '\n' ? std::string("\x1b" "D") : std::string(1, c);
  return bytes;
}

// The console's text as the plain text of standard error: every CR dropped.
std::string plain(const std::string& text) {
  std::string bytes;
  for (const char c : text) {
    if (c != '\r') bytes += c;
  }
  return bytes;
}

class HostileSpoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, chmod(scratch.path().c_str(), 0755));
    ASSERT_EQ(0, mkdir(outbound().c_str(), 0777));
    ASSERT_EQ(0, mkdir(inbound().c_str(), 0777));
  }

  std::string outbound() const { return scratch / "out"; }
  std::string inbound() const { return scratch / "in"; }

  RunResult run(std::vector<std::string> argv, bool withTerminal) {
    RunOptions options;
    options.argv = std::move(argv);
    options.workingDirectory = outbound();
    options.environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    options.withTerminal = withTerminal;
    RunResult result = testing::runProgram(options);
    EXPECT_EQ("", result.failure);
    EXPECT_FALSE(result.timedOut) << "the run hung";
    return result;
  }

  ScratchDir scratch;
};

// With `stty tostop` a background process that writes to the terminal is stopped before it moved
// anything. A run outside the terminal's foreground process group writes to standard error.
TEST_F(HostileSpoolTest, ABackgroundRunWritesToStandardErrorAndIsNeverStopped) {
  writeFile(outbound() + "/00ab0001.pkt", "packet");
  // A shell with job control on the terminal starts the program as a background job.
  const std::string script = "exec </dev/tty; set -m; stty tostop; '" + std::string(FERROW_BINARY) +
                             "' '" + inbound() +
                             "' x.arc 00ab0001.pkt & wait $!; echo \"exit $?\" >&2";
  const RunResult result = run({"/bin/bash", "-c", script}, true);

  EXPECT_EQ(0, result.exitCode);
  EXPECT_NE(std::string::npos, result.standardError.find("Moving ")) << result.standardError;
  EXPECT_NE(std::string::npos, result.standardError.find("exit 0\n")) << result.standardError;
  EXPECT_EQ(std::string::npos, result.terminal.find("Moving")) << "the terminal was written to";
  EXPECT_EQ("00AB0001.PKT", listDir(inbound()));
}

// A name's control bytes are data: on the terminal they show as glyphs, in the plain text of a log
// as escapes, and neither can start a line that looks like one of the program's own.
TEST_F(HostileSpoolTest, NamesWithControlBytesCannotSteerTheTerminalOrForgeALogLine) {
  const std::string name = "a\rb\n\x1b[";  // a carriage return, a line feed, an escape
  for (const bool withTerminal : {true, false}) {
    SCOPED_TRACE(withTerminal ? "terminal" : "standard error");
    writeFile(outbound() + "/" + name + ".pkt", "packet");
    const RunResult result =
        run({FERROW_BINARY, inbound(), "x.arc", outbound() + "/" + name + ".pkt"}, withTerminal);
    EXPECT_EQ(0, result.exitCode) << "an odd name is still a packet";
    EXPECT_EQ("packet", readFile(inbound() + "/A\rB\n\x1b[.PKT"));
    const std::string& text = withTerminal ? result.terminal : result.standardError;
    if (withTerminal) {
      // ♪ ◙ ← for CR, LF and ESC; the raw bytes never appear inside the line.
      EXPECT_NE(std::string::npos, text.find("A\xE2\x99\xAA"
                                             "B\xE2\x97\x99\xE2\x86\x90["))
          << text;
      EXPECT_EQ(std::string::npos, text.find("A\rB")) << text;
    } else {
      EXPECT_NE(std::string::npos, text.find("A\\rB\\n\\x1b[")) << text;
      EXPECT_EQ(std::string::npos, text.find("\nB")) << "a line of the name's own";
    }
    ::unlink((outbound() + "/" + name + ".pkt").c_str());
    ::unlink((inbound() + "/A\rB\n\x1b[.PKT").c_str());
  }
}

// A parent that may be searched but not listed (mode 0711, as home directories often are): the
// packets named with their real spelling move, run as the directory's user.
TEST_F(HostileSpoolTest, ASearchOnlyParentStillLetsCorrectlySpelledPacketsMove) {
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is missing";
  ASSERT_EQ(0, mkdir((scratch / "home").c_str(), 0711));
  ASSERT_EQ(0, mkdir((scratch / "home/outbound").c_str(), 0755));
  writeFile(scratch / "home/outbound/00ab0001.pkt", "packet");
  for (const std::string& path : {scratch / "home", scratch / "home/outbound",
                                  scratch / "home/outbound/00ab0001.pkt", inbound()}) {
    ASSERT_EQ(0, chown(path.c_str(), 65534, 65534)) << path << ": " << std::strerror(errno);
  }
  ASSERT_EQ(0, chmod((scratch / "home").c_str(), 0711));
  const RunResult result =
      run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", FERROW_BINARY,
           inbound(), "x.arc", scratch / "home/outbound/00ab0001.pkt"},
          false);
  if (result.exitCode == 127 || result.standardError.find("setpriv:") != std::string::npos) {
    GTEST_SKIP() << "cannot drop privileges here: " << result.standardError;
  }
  EXPECT_EQ(0, result.exitCode) << result.standardError;
  EXPECT_EQ("00AB0001.PKT", listDir(inbound()));
}

// An output path that cannot take a packet is asked once, before any packet is tried; the screen
// is still a run's: each packet's "Moving" line, then its reason line. On the terminal and in the
// plain text alike, and nothing moves.
TEST_F(HostileSpoolTest, AnUnusableOutputPathShowsEachPacketWithTheReasonAndMovesNothing) {
  writeFile(outbound() + "/00ab0002.pkt", "second");
  writeFile(outbound() + "/00ab0001.pkt", "first");
  writeFile(scratch / "afile", "not a directory");
  ASSERT_EQ(0, mkdir((scratch / "ro").c_str(), 0777));
  const bool readOnly =
      mount("tmpfs", (scratch / "ro").c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
  ASSERT_EQ(0, mkdir((scratch / "shut").c_str(), 0555));
  const bool canDropPrivileges = access("/usr/bin/setpriv", X_OK) == 0;
  struct Case {
    std::string output;
    const char* reason;
    bool unprivileged;  // root may write anywhere: the refusal needs an ordinary user
  };
  std::vector<Case> cases = {
      {scratch / "none", "No such file or directory", false},
      {scratch / "afile", "Not a directory", false},
      {scratch / "none/deeper", "No such file or directory", false},
  };
  if (readOnly) cases.push_back({scratch / "ro", "Read-only file system", false});
  if (canDropPrivileges) cases.push_back({scratch / "shut", "Permission denied", true});
  const std::vector<std::string> dropPrivileges = {"/usr/bin/setpriv", "--reuid=65534",
                                                   "--regid=65534", "--clear-groups"};
  for (const Case& c : cases) {
    for (const bool withTerminal : {true, false}) {
      SCOPED_TRACE(c.output + (withTerminal ? " on the terminal" : " on standard error"));
      std::vector<std::string> argv;
      if (c.unprivileged) argv = dropPrivileges;
      for (const std::string& argument :
           {std::string(FERROW_BINARY), c.output, std::string("x.arc"),
            std::string("00ab0002.pkt"), std::string("00ab0001.pkt")}) {
        argv.push_back(argument);
      }
      const RunResult result = run(argv, withTerminal);
      EXPECT_EQ(2, result.exitCode) << result.standardError;
      const std::string source = upper(outbound()) + "\\";
      const std::string destination = upper(c.output) + "\\";
      std::string lines;
      for (const char* name : {"00AB0001.PKT", "00AB0002.PKT"}) {
        lines += "Moving " + source + name + " => " + destination + name + "\r\n   " + c.reason +
                 "\n\r\n";
      }
      const std::string& screen = withTerminal ? result.terminal : result.standardError;
      const std::size_t at = screen.find("Moving ");
      ASSERT_NE(std::string::npos, at) << screen;
      EXPECT_EQ(withTerminal ? onTerminal(lines) + "\x1b[0m" : plain(lines), screen.substr(at));
      EXPECT_EQ("00ab0001.pkt 00ab0002.pkt", listDir(outbound()));
    }
  }
  if (readOnly) umount2((scratch / "ro").c_str(), MNT_DETACH);
  if (!readOnly) GTEST_SKIP() << "the read-only case needs root to mount a file system";
  if (!canDropPrivileges) GTEST_SKIP() << "the permission case needs setpriv";
}

// Standard error a pipe whose reader has gone, and no terminal: every line fails to be written,
// and the run still moves its packets and ends with its usual exit code, not by SIGPIPE.
TEST_F(HostileSpoolTest, AStandardErrorNobodyReadsNeitherStopsTheRunNorChangesItsExitCode) {
  for (const bool oneMissing : {false, true}) {
    SCOPED_TRACE(oneMissing ? "a packet missing" : "every packet there");
    std::vector<std::string> argv = {FERROW_BINARY, inbound(), "x.arc"};
    std::string expected;
    for (int i = 1; i <= 5; ++i) {
      const std::string name = "0000000" + std::to_string(i) + ".PKT";
      writeFile(outbound() + "/" + name, "packet " + name);
      argv.push_back(name);
      expected += (expected.empty() ? "" : " ") + name;
    }
    if (oneMissing) argv.push_back("GONE.PKT");
    int pipeEnds[2];
    ASSERT_EQ(0, pipe(pipeEnds));
    ASSERT_EQ(0, close(pipeEnds[0])) << "the reader is gone before the run starts";
    std::vector<char*> pointers;
    for (std::string& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    const std::string directory = outbound();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A new session has no controlling terminal; SIGPIPE as a shell leaves it: the default.
      signal(SIGPIPE, SIG_DFL);
      if (setsid() < 0 || dup2(pipeEnds[1], STDERR_FILENO) < 0 || chdir(directory.c_str()) != 0) {
        _exit(120);
      }
      execv(pointers[0], pointers.data());
      _exit(121);
    }
    close(pipeEnds[1]);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(oneMissing ? 2 : 0, WEXITSTATUS(status));
    EXPECT_EQ(expected, listDir(inbound()));
    EXPECT_EQ("", listDir(outbound()));
    for (int i = 1; i <= 5; ++i) {
      const std::string name = "0000000" + std::to_string(i) + ".PKT";
      EXPECT_EQ("packet " + name, readFile(inbound() + "/" + name));
      std::remove((inbound() + "/" + name).c_str());
    }
  }
}

// An empty packet argument names no file: refused by name, never taken for the working directory.
TEST_F(HostileSpoolTest, AnEmptyPacketArgumentIsRefusedByName) {
  writeFile(outbound() + "/00ab0001.pkt", "packet");
  const RunResult result = run({FERROW_BINARY, inbound(), "x.arc", "", "00ab0001.pkt"}, false);
  EXPECT_EQ(2, result.exitCode);
  EXPECT_NE(std::string::npos, result.standardError.find("empty path")) << result.standardError;
  EXPECT_EQ("00AB0001.PKT", listDir(inbound()));
  EXPECT_EQ("", listDir(outbound()));
}

}  // namespace
}  // namespace ferrow
