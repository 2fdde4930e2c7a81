// The run in-process: the command line, the order of the moves, the refusals and the exit code,
// against real files in a scratch directory that is also the working directory. Exit codes are
// the numbers a tosser acts on: 0 (it deletes its packets), 1 (usage) and 2 (it keeps them).
#include "driver/run_mover.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/faults.h"
#include "tests/support/child_run.h"
#include "tests/support/driver_run.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shown_text.h"

namespace ferrow {
namespace {

using platform::FaultPoint;
using testing::consoleBanner;
using testing::DriverRun;
using testing::listDir;
using testing::readFile;
using testing::runDriver;
using testing::ScratchDir;
using testing::upper;
using testing::writeFile;

std::string moving(const std::string& source, const std::string& destination) {
  return "Moving " + source + " => " + destination + "\r\n";
}

const std::string kNameTooLong = "name longer than 8 characters or extension longer than 3";

class RunMoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, mkdir(outbound().c_str(), 0777));
    ASSERT_EQ(0, mkdir(inbound().c_str(), 0777));
    char here[4096];
    ASSERT_NE(nullptr, getcwd(here, sizeof here));
    previousDirectory = here;
    ASSERT_EQ(0, chdir(outbound().c_str()));
  }
  void TearDown() override { EXPECT_EQ(0, chdir(previousDirectory.c_str())); }

  std::string outbound() const { return scratch / "out"; }
  std::string inbound() const { return scratch / "in"; }
  // Where a packet named NAME.EXT lands, as the "Moving" line names it.
  std::string landing(const std::string& name) const { return upper(inbound()) + "\\" + name; }
  // A bare name qualified with the working directory, as the "Moving" line names it.
  std::string qualified(const std::string& name) const { return upper(outbound()) + "\\" + name; }

  ScratchDir scratch;
  std::string previousDirectory;
};

TEST_F(RunMoverTest, MovesBareNamesInCaseInsensitiveOrderFromTheWorkingDirectory) {
  writeFile(outbound() + "/b.pkt", "bee");
  writeFile(outbound() + "/A.pkt", "ay");

  const DriverRun run = runDriver({inbound(), "x.arc", "b.pkt", "a.pkt"});

  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ(consoleBanner(), run.console.text().substr(0, consoleBanner().size()));
  EXPECT_EQ(
      moving(qualified("A.PKT"), landing("A.PKT")) + moving(qualified("B.PKT"), landing("B.PKT")),
      run.belowBanner());
  EXPECT_EQ("A.PKT B.PKT", listDir(inbound()));
  EXPECT_EQ("ay", readFile(inbound() + "/A.PKT"));
  EXPECT_EQ("bee", readFile(inbound() + "/B.PKT"));
  EXPECT_EQ("", listDir(outbound()));
}

TEST_F(RunMoverTest, WritesTheBannerAndTheRunInTheirColours) {
  writeFile(outbound() + "/a.pkt", "ay");
  const DriverRun run = runDriver({inbound(), "x.arc", "a.pkt"});
  EXPECT_EQ(0, run.exitCode);
  const auto& pieces = run.console.spans();
  ASSERT_GE(pieces.size(), 2u);
  EXPECT_EQ(0x0B, pieces.front().attribute);
  EXPECT_EQ(consoleBanner(), pieces.front().text);
  EXPECT_EQ(0x03, pieces.back().attribute);
  EXPECT_EQ(0u, run.console.text().find(consoleBanner()));
  ASSERT_EQ(1u, run.console.clears().size());
  EXPECT_EQ(0x0B, run.console.clears()[0].attribute);
}

// The usage screen returns to the caller like any other run: main alone ends the process. It is
// decided before anything is looked at, so a help request after the packets still moves none.
TEST_F(RunMoverTest, TheUsageScreenReturnsOneBeforeAnythingIsLookedAt) {
  writeFile(outbound() + "/a.pkt", "ay");
  for (const bool helpRequest : {false, true}) {
    SCOPED_TRACE(helpRequest ? "a help request after the packet" : "no packet argument");
    const DriverRun run = helpRequest ? runDriver({inbound(), "x.arc", "a.pkt", "/?"})
                                      : runDriver({inbound(), "x.arc"});
    EXPECT_EQ(1, run.exitCode);
    EXPECT_EQ(0u, platform::faults::callsSoFar(FaultPoint::workingDirectory));
    EXPECT_EQ(0u, platform::faults::callsSoFar(FaultPoint::open));
    EXPECT_EQ(0u, platform::faults::callsSoFar(FaultPoint::stat));
    const auto& pieces = run.console.spans();
    ASSERT_EQ(2u, pieces.size()) << "the banner, then the usage screen and nothing else";
    EXPECT_EQ(consoleBanner(), pieces[0].text);
    EXPECT_EQ(0x07, pieces[1].attribute);
    EXPECT_EQ(0u, pieces[1].text.find("Usage:\r\n\n   Ferrow <output_path> <archive_name>"));
    const std::string end = "      locally.\r\n\n";
    EXPECT_EQ(pieces[1].text.size() - end.size(), pieces[1].text.rfind(end));
    EXPECT_EQ("a.pkt", listDir(outbound()));
  }
}

TEST_F(RunMoverTest, PathsWithADirectoryAreUsedAsTypedAndSortedWithTheOthers) {
  ASSERT_EQ(0, mkdir((scratch / "z").c_str(), 0777));
  writeFile(scratch / "z/c.pkt", "see");
  writeFile(outbound() + "/d.pkt", "dee");

  const DriverRun run = runDriver({inbound(), "x.arc", "d.pkt", "../z/c.pkt"});

  EXPECT_EQ(0, run.exitCode);
  // "../" sorts before "/": the relative path goes first.
  EXPECT_EQ(moving("../Z/C.PKT", landing("C.PKT")) + moving(qualified("D.PKT"), landing("D.PKT")),
            run.belowBanner());
  EXPECT_EQ("C.PKT D.PKT", listDir(inbound()));
}

TEST_F(RunMoverTest, APacketThatIsNotMovedMakesTheExitCodeTwoAndTheRunGoesOn) {
  writeFile(outbound() + "/b.pkt", "bee");
  writeFile(outbound() + "/a.pkt", "ay");
  writeFile(outbound() + "/x.arc", "not an archive");

  const DriverRun run = runDriver({inbound(), "x.arc", "b.pkt", "missing.pkt", "a.pkt", "A.PKT"});

  EXPECT_EQ(2, run.exitCode);
  const std::string missing = "   No such file or directory\n\r\n";
  // Equal names keep their command-line order; the second of them finds its packet gone.
  EXPECT_EQ(moving(qualified("A.PKT"), landing("A.PKT")) +
                moving(qualified("A.PKT"), landing("A.PKT")) + missing +
                moving(qualified("B.PKT"), landing("B.PKT")) +
                moving(qualified("MISSING.PKT"), landing("MISSING.PKT")) + missing,
            run.belowBanner());
  EXPECT_EQ("A.PKT B.PKT", listDir(inbound()));
  EXPECT_EQ("x.arc", listDir(outbound())) << "the archive name is never touched";
}

TEST_F(RunMoverTest, RefusesWhatWouldBeCutAndMovesTheRest) {
  writeFile(outbound() + "/a.pkt", "ay");
  writeFile(outbound() + "/longername.pkt", "long");
  writeFile(outbound() + "/b.pktx", "ext");
  const std::string deep = "/" + std::string(80, 'd') + "/c.pkt";

  const DriverRun run = runDriver({inbound(), "x.arc", "longername.pkt", "a.pkt", "b.pktx", deep});

  EXPECT_EQ(2, run.exitCode);
  EXPECT_EQ("Cannot move LONGERNAME.PKT: " + kNameTooLong + "\r\n\n" +
                "Cannot move B.PKTX: " + kNameTooLong + "\r\n\n" + "Cannot move " + upper(deep) +
                ": path longer than 79 characters\r\n\n" +
                moving(qualified("A.PKT"), landing("A.PKT")),
            run.belowBanner());
  EXPECT_EQ("A.PKT", listDir(inbound()));
  EXPECT_EQ("b.pktx longername.pkt", listDir(outbound()));
}

// A name is shown whole and upper-cased however long it is, handed to the console in pieces that
// each fit the driver's 64-byte buffer with its terminator. Run in a child, since a piece that
// overran that buffer would overwrite the driver's own memory and crash or hang it.
TEST_F(RunMoverTest, ANameOfAnyLengthIsShownWholeInPiecesThatFitTheBuffer) {
  const testing::ChildRun child = testing::runInChild([&]() -> std::string {
    for (const std::size_t length : {62u, 63u, 64u, 65u, 126u, 127u, 128u, 129u, 300u}) {
      std::string argument;
      for (std::size_t i = 0; i < length; ++i) argument += static_cast<char>('a' + i % 26);
      const std::string reason = length > 79 ? "path longer than 79 characters" : kNameTooLong;
      const std::string shown = upper(argument);
      const std::string which = "an argument of " + std::to_string(length) + " characters: ";

      const DriverRun run = runDriver({inbound(), "x.arc", argument});

      if (run.exitCode != 2) return which + "exit code " + std::to_string(run.exitCode);
      if (run.belowBanner() != "Cannot move " + shown + ": " + reason + "\r\n\n") {
        return which + "shown as " + run.belowBanner();
      }
      std::string joined;
      for (const std::string& piece : run.console.names()) {
        if (piece.size() > 63) return which + "a piece of " + std::to_string(piece.size());
        joined += piece;
      }
      if (joined != shown) return which + "the pieces join to " + joined;
    }
    return "";
  });
  EXPECT_EQ("", child.failure());
}

// A path typed with a directory is used as typed, so its limits are the typed text's: 79
// characters in all, 8 for the name, 3 after the dot. A cut name would deliver the packet under
// another name, and the tosser would delete it after exit 0.
TEST_F(RunMoverTest, APathTypedWithADirectoryIsMovedWholeOrRefused) {
  struct Case {
    std::string what;
    std::string directory;  // made below the scratch directory when not empty
    std::string file;       // the packet as it lies on disk
    std::string typed;      // the argument
    std::string refusal;    // empty: moved
  };
  // Directories whose packet path is 79 and 80 characters long.
  const std::string base = scratch.path() + "/";
  const std::string dir79(79 - base.size() - std::string("/a.pkt").size(), 'd');
  const std::string dir80 = dir79 + "d";
  const std::vector<Case> cases = {
      {"79 characters", dir79, base + dir79 + "/a.pkt", base + dir79 + "/a.pkt", ""},
      {"80 characters", dir80, base + dir80 + "/a.pkt", base + dir80 + "/a.pkt",
       "path longer than 79 characters"},
      {"8.3 after a directory", "", outbound() + "/eightlet.pkt", outbound() + "/eightlet.pkt", ""},
      {"9-letter name after a directory", "", outbound() + "/ninelette.pkt",
       outbound() + "/ninelette.pkt", kNameTooLong},
      {"9-letter name after a relative directory", "", outbound() + "/ninelette.pkt",
       "../out/ninelette.pkt", kNameTooLong},
      {"4-letter extension after a directory", "", outbound() + "/a.pktx", outbound() + "/a.pktx",
       kNameTooLong},
      {"4-letter extension after a relative directory", "", outbound() + "/a.pktx", "../out/a.pktx",
       kNameTooLong},
      {"9-letter bare name", "", outbound() + "/ninelette.pkt", "ninelette.pkt", kNameTooLong},
      {"4-letter bare extension", "", outbound() + "/a.pktx", "a.pktx", kNameTooLong},
  };
  ASSERT_EQ(79u, cases[0].typed.size());
  ASSERT_EQ(80u, cases[1].typed.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what + ": " + c.typed);
    if (!c.directory.empty()) mkdir((base + c.directory).c_str(), 0777);
    writeFile(c.file, "packet");
    // An output directory of its own, so that a case never sees what another one delivered.
    const std::string output = scratch / ("in" + std::to_string(i));
    ASSERT_EQ(0, mkdir(output.c_str(), 0777));

    const DriverRun run = runDriver({output, "x.arc", c.typed});

    const std::string name = upper(c.file.substr(c.file.rfind('/') + 1));
    if (c.refusal.empty()) {
      EXPECT_EQ(0, run.exitCode);
      EXPECT_EQ(moving(upper(c.typed), upper(output) + "\\" + name), run.belowBanner());
      EXPECT_EQ(name, listDir(output));
      EXPECT_EQ("packet", readFile(output + "/" + name));
      EXPECT_FALSE(testing::fileExists(c.file));
    } else {
      EXPECT_EQ(2, run.exitCode);
      EXPECT_EQ("Cannot move " + upper(c.typed) + ": " + c.refusal + "\r\n\n", run.belowBanner());
      EXPECT_EQ("packet", readFile(c.file));
      EXPECT_EQ("", listDir(output));
      std::remove(c.file.c_str());
    }
  }
}

// The output path holds at most 65 characters with its closing separator, 67 with a drive; one is
// appended when none closes it. A path that fits is tried (here it names no directory, and on a
// POSIX host no drive: each packet's line says so); one that would be cut ends the run as too
// long. Either way no packet is tried.
TEST_F(RunMoverTest, AnOutputPathIsTriedUpToItsLimitAndRefusedPastIt) {
  struct Case {
    std::string output;
    std::string destinationDirectory;  // as the "Moving" line names it; empty: refused
  };
  const std::string o63(63, 'O');
  const std::vector<Case> cases = {
      {"C:\\" + o63 + "\\", "C:\\" + o63 + "\\"},  // 67 with a drive and a backslash
      {"C:\\" + o63 + "/", "C:\\" + o63 + "/"},    // 67 with a drive and a slash
      {"C:\\" + o63, "C:\\" + o63 + "\\"},         // 66 with a drive, 67 once closed
      {"C:\\" + o63 + "O\\", ""},                  // 68 with a drive
      {"C:\\" + o63 + "O", ""},                    // 67 with a drive, 68 once closed
      {"O" + o63 + "/", "O" + o63 + "/"},          // 65 with its separator
      {"O" + o63, "O" + o63 + "\\"},               // 64, 65 once closed
      {"OO" + o63 + "\\", ""},                     // 66 with its separator
      {"O" + o63 + "O", ""},                       // 65, 66 once closed
      {std::string(68, 'O'), ""},
      {"", ""},
  };
  writeFile(outbound() + "/a.pkt", "ay");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output + " (" + std::to_string(c.output.size()) + " characters)");
    const DriverRun run = runDriver({c.output, "x.arc", "a.pkt"});
    EXPECT_EQ(2, run.exitCode);
    if (c.destinationDirectory.empty()) {
      EXPECT_EQ("Output path empty or too long: " + c.output +
                    " (at most 65 characters with the closing backslash, 67 with a drive)\r\n\n",
                run.belowBanner());
    } else {
      const std::string reason =
          c.output[1] == ':' ? "Invalid drive specified" : "No such file or directory";
      EXPECT_EQ(moving(qualified("A.PKT"), c.destinationDirectory + "A.PKT") + "   " + reason +
                    "\n\r\n",
                run.belowBanner());
    }
    EXPECT_EQ("a.pkt", listDir(outbound()));
  }
}

TEST_F(RunMoverTest, OnAPosixHostADriveLetterIsAnInvalidDriveForTheWholeRun) {
  writeFile(outbound() + "/a.pkt", "ay");
  writeFile(outbound() + "/b.pkt", "bee");
  const DriverRun run = runDriver({"c:\\in", "x.arc", "a.pkt", "b.pkt"});
  EXPECT_EQ(2, run.exitCode);
  EXPECT_EQ(moving(qualified("A.PKT"), "C:\\IN\\A.PKT") + "   Invalid drive specified\n\r\n" +
                moving(qualified("B.PKT"), "C:\\IN\\B.PKT") + "   Invalid drive specified\n\r\n",
            run.belowBanner());
  EXPECT_EQ("a.pkt b.pkt", listDir(outbound()));
}

// The root's own separator closes the working directory, as the output path's own closes it.
TEST_F(RunMoverTest, AtTheRootABareNameIsQualifiedWithOneSeparator) {
  ASSERT_EQ(0, chdir("/"));
  const std::string name = "FERROW" + std::to_string(getpid() % 100) + ".PKT";
  const DriverRun run = runDriver({inbound(), "x.arc", name});
  EXPECT_EQ(2, run.exitCode);
  EXPECT_EQ(moving("/" + name, landing(name)) + "   No such file or directory\n\r\n",
            run.belowBanner());
}

TEST_F(RunMoverTest, AnUnreadableWorkingDirectoryRefusesOnlyTheBareNames) {
  writeFile(outbound() + "/a.pkt", "ay");
  writeFile(outbound() + "/b.pkt", "bee");
  platform::faults::failNth(FaultPoint::workingDirectory, 1, EACCES);

  const DriverRun run = runDriver({inbound(), "x.arc", "a.pkt", outbound() + "/b.pkt"});

  EXPECT_EQ(2, run.exitCode);
  EXPECT_EQ("Cannot move A.PKT: working directory unreadable or too long to qualify a name\r\n\n" +
                moving(upper(outbound()) + "/B.PKT", landing("B.PKT")),
            run.belowBanner());
  EXPECT_EQ("B.PKT", listDir(inbound()));
}

// A bare name is qualified with the working directory only while the directory fits whole with
// its closing backslash (65 characters): one cut to fit would name another directory.
TEST_F(RunMoverTest, AWorkingDirectoryQualifiesBareNamesOnlyWhileItFitsWhole) {
  for (const std::size_t length : {64u, 65u, 66u, 67u}) {
    SCOPED_TRACE(::testing::Message() << "a working directory of " << length << " characters");
    const std::string here =
        scratch.path() + "/" + std::string(length - scratch.path().size() - 1, 'w');
    ASSERT_EQ(length, here.size());
    ASSERT_EQ(0, mkdir(here.c_str(), 0777));
    writeFile(here + "/a.pkt", "ay");
    ASSERT_EQ(0, chdir(here.c_str()));

    const DriverRun run = runDriver({inbound(), "x.arc", "a.pkt"});

    if (length <= 64) {
      EXPECT_EQ(0, run.exitCode);
      EXPECT_EQ(upper(moving(here + "\\A.PKT", landing("A.PKT"))), upper(run.belowBanner()));
      EXPECT_EQ("ay", readFile(inbound() + "/A.PKT"));
      ASSERT_EQ(0, unlink((inbound() + "/A.PKT").c_str()));
    } else {
      EXPECT_EQ(2, run.exitCode);
      EXPECT_EQ(
          "Cannot move A.PKT: working directory unreadable or too long to qualify a name\r\n\n",
          run.belowBanner());
      EXPECT_EQ("ay", readFile(here + "/a.pkt"));
    }
    EXPECT_EQ("", listDir(inbound()));
  }
}

TEST_F(RunMoverTest, APacketTheListCannotHoldIsNamedAndNotMoved) {
  writeFile(outbound() + "/a.pkt", "ay");
  writeFile(outbound() + "/b.pkt", "bee");
  // The list makes one node per packet; the second one finds memory exhausted.
  platform::faults::failNth(FaultPoint::allocate, 2, ENOMEM);

  const DriverRun run = runDriver({inbound(), "x.arc", "a.pkt", "b.pkt"});

  EXPECT_EQ(2, run.exitCode);
  EXPECT_EQ("Cannot move B.PKT: out of memory\r\n\n" + moving(qualified("A.PKT"), landing("A.PKT")),
            run.belowBanner());
  EXPECT_EQ("b.pkt", listDir(outbound()));
}

}  // namespace
}  // namespace ferrow
