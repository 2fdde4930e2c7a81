// The run in-process: the command line, the order of the moves, the refusals and the exit code,
// against real files in a scratch directory that is also the working directory.
#include "driver/run_mover.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/faults.h"
#include "platform/files.h"
#include "tests/support/recording_console.h"
#include "tests/support/scratch_dir.h"

namespace ferrow {
namespace {

using platform::FaultPoint;
using testing::fileExists;
using testing::listDir;
using testing::readFile;
using testing::ScratchDir;
using testing::writeFile;

const std::string kBanner =
    "Ferrow v.1.01.\xE1"
    "0\r\nPacket mover for pointgate systems\r\n";

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

class RunMoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::faults::reset();
    platform::forgetCachedDirectories();
    ASSERT_EQ(0, mkdir(outbound().c_str(), 0777));
    ASSERT_EQ(0, mkdir(inbound().c_str(), 0777));
    char here[4096];
    ASSERT_NE(nullptr, getcwd(here, sizeof here));
    previousDirectory = here;
    ASSERT_EQ(0, chdir(outbound().c_str()));
  }
  void TearDown() override {
    platform::faults::reset();
    EXPECT_EQ(0, chdir(previousDirectory.c_str()));
  }

  std::string outbound() const { return scratch / "out"; }
  std::string inbound() const { return scratch / "in"; }

  // Runs with the program name first, as the start-up passes it; the strings are writable, since
  // the run upper-cases them in place.
  int run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "ferrow");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return runMover(static_cast<int>(arguments.size()), argv.data());
  }

  // The text of the run below the banner.
  std::string runText() const {
    const std::string text = console.text();
    return text.compare(0, kBanner.size(), kBanner) == 0 ? text.substr(kBanner.size()) : text;
  }

  std::string moving(const std::string& source, const std::string& destination) const {
    return "Moving " + source + " => " + destination + "\r\n";
  }

  ScratchDir scratch;
  std::string previousDirectory;
  testing::RecordingConsole console;
  testing::InstalledConsole installed{console};
};

TEST_F(RunMoverTest, MovesBareNamesInCaseInsensitiveOrderFromTheWorkingDirectory) {
  writeFile(outbound() + "/b.pkt", "bee");
  writeFile(outbound() + "/A.pkt", "ay");

  EXPECT_EQ(kExitAllMoved, run({inbound(), "x.arc", "b.pkt", "a.pkt"}));

  const std::string out = upper(inbound()) + "\\";
  const std::string cwd = outbound() + "\\";
  EXPECT_EQ(kBanner, console.text().substr(0, kBanner.size()));
  EXPECT_EQ(moving(cwd + "A.PKT", out + "A.PKT") + moving(cwd + "B.PKT", out + "B.PKT"),
            runText());
  EXPECT_EQ("A.PKT B.PKT", listDir(inbound()));
  EXPECT_EQ("ay", readFile(inbound() + "/A.PKT"));
  EXPECT_EQ("bee", readFile(inbound() + "/B.PKT"));
  EXPECT_EQ("", listDir(outbound()));
}

TEST_F(RunMoverTest, WritesTheBannerAndTheRunInTheirColours) {
  writeFile(outbound() + "/a.pkt", "ay");
  EXPECT_EQ(kExitAllMoved, run({inbound(), "x.arc", "a.pkt"}));
  const auto pieces = console.spans();
  ASSERT_GE(pieces.size(), 2u);
  EXPECT_EQ(0x0B, pieces.front().attribute);
  EXPECT_EQ(kBanner, pieces.front().text);
  EXPECT_EQ(0x03, pieces.back().attribute);
  EXPECT_EQ(0, console.text().find(kBanner));
  ASSERT_EQ(1u, console.clears().size());
  EXPECT_EQ(0x0B, console.clears()[0].attribute);
}

TEST_F(RunMoverTest, PathsWithADirectoryAreUsedAsTypedAndSortedWithTheOthers) {
  ASSERT_EQ(0, mkdir((scratch / "z").c_str(), 0777));
  writeFile(scratch / "z/c.pkt", "see");
  writeFile(outbound() + "/d.pkt", "dee");

  EXPECT_EQ(kExitAllMoved, run({inbound(), "x.arc", "d.pkt", "../z/c.pkt"}));

  const std::string out = upper(inbound()) + "\\";
  // "../" sorts before "/": the relative path goes first.
  EXPECT_EQ(moving("../Z/C.PKT", out + "C.PKT") + moving(outbound() + "\\D.PKT", out + "D.PKT"),
            runText());
  EXPECT_EQ("C.PKT D.PKT", listDir(inbound()));
}

TEST_F(RunMoverTest, APacketThatIsNotMovedMakesTheExitCodeTwoAndTheRunGoesOn) {
  writeFile(outbound() + "/b.pkt", "bee");
  writeFile(outbound() + "/a.pkt", "ay");
  writeFile(outbound() + "/x.arc", "not an archive");

  EXPECT_EQ(kExitNotAllMoved, run({inbound(), "x.arc", "b.pkt", "missing.pkt", "a.pkt", "A.PKT"}));

  const std::string out = upper(inbound()) + "\\";
  const std::string cwd = outbound() + "\\";
  const std::string missing = "   No such file or directory\n\r\n";
  // Equal names keep their command-line order; the second of them finds its packet gone.
  EXPECT_EQ(moving(cwd + "A.PKT", out + "A.PKT") + moving(cwd + "A.PKT", out + "A.PKT") + missing +
                moving(cwd + "B.PKT", out + "B.PKT") +
                moving(cwd + "MISSING.PKT", out + "MISSING.PKT") + missing,
            runText());
  EXPECT_EQ("A.PKT B.PKT", listDir(inbound()));
  EXPECT_EQ("x.arc", listDir(outbound())) << "the archive name is never touched";
}

TEST_F(RunMoverTest, RefusesWhatWouldBeCutAndMovesTheRest) {
  writeFile(outbound() + "/a.pkt", "ay");
  writeFile(outbound() + "/longername.pkt", "long");
  writeFile(outbound() + "/b.pktx", "ext");
  const std::string deep = "/" + std::string(80, 'd') + "/c.pkt";

  EXPECT_EQ(kExitNotAllMoved,
            run({inbound(), "x.arc", "longername.pkt", "a.pkt", "b.pktx", deep}));

  const std::string name = "name longer than 8 characters or extension longer than 3";
  EXPECT_EQ("Cannot move LONGERNAME.PKT: " + name + "\r\n\n" + "Cannot move B.PKTX: " + name +
                "\r\n\n" + "Cannot move " + upper(deep) + ": path longer than 79 characters\r\n\n" +
                moving(outbound() + "\\A.PKT", upper(inbound()) + "\\A.PKT"),
            runText());
  EXPECT_EQ("A.PKT", listDir(inbound()));
  EXPECT_EQ("b.pktx longername.pkt", listDir(outbound()));
}

TEST_F(RunMoverTest, AnOutputPathThatWouldBeCutMovesNothing) {
  writeFile(outbound() + "/a.pkt", "ay");
  for (const std::string& output : {std::string(68, 'o'), std::string(66, 'o'), std::string()}) {
    SCOPED_TRACE(output);
    console = testing::RecordingConsole();
    EXPECT_EQ(kExitNotAllMoved, run({output, "x.arc", "a.pkt"}));
    EXPECT_EQ("Output path empty or too long: " + upper(output) +
                  " (at most 65 characters with the closing backslash, 67 with a drive)\r\n\n",
              runText());
    EXPECT_EQ("a.pkt", listDir(outbound()));
  }
}

TEST_F(RunMoverTest, AnUnreadableWorkingDirectoryRefusesOnlyTheBareNames) {
  writeFile(outbound() + "/a.pkt", "ay");
  writeFile(outbound() + "/b.pkt", "bee");
  platform::faults::failNth(FaultPoint::workingDirectory, 1, EACCES);

  EXPECT_EQ(kExitNotAllMoved, run({inbound(), "x.arc", "a.pkt", outbound() + "/b.pkt"}));

  EXPECT_EQ("Cannot move A.PKT: working directory unreadable or too long to qualify a name\r\n\n" +
                moving(upper(outbound()) + "/B.PKT", upper(inbound()) + "\\B.PKT"),
            runText());
  EXPECT_EQ("B.PKT", listDir(inbound()));
}

TEST_F(RunMoverTest, APacketTheListCannotHoldIsNamedAndNotMoved) {
  writeFile(outbound() + "/a.pkt", "ay");
  writeFile(outbound() + "/b.pkt", "bee");
  // The list makes one node per packet; the second one finds memory exhausted.
  platform::faults::failNth(FaultPoint::allocate, 2, ENOMEM);

  EXPECT_EQ(kExitNotAllMoved, run({inbound(), "x.arc", "a.pkt", "b.pkt"}));

  EXPECT_EQ("Cannot move B.PKT: out of memory\r\n\n" +
                moving(outbound() + "\\A.PKT", upper(inbound()) + "\\A.PKT"),
            runText());
  EXPECT_EQ("b.pkt", listDir(outbound()));
}

}  // namespace
}  // namespace ferrow
