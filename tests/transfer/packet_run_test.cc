// A run of many packets publishes its copies a batch at a time. What it shows and what it leaves
// must be what a packet-by-packet run shows and leaves, and no crash or failing call in a batch
// may lose a packet.
#include "transfer/packet_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/faults.h"
#include "platform/files.h"
#include "tests/support/recording_console.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/second_file_system.h"
#include "tests/transfer/directory_view.h"

namespace ferrow {
namespace {

using platform::FaultPoint;
using testing::listDir;
using testing::patternBytes;
using testing::readFile;
using testing::ScratchDir;
using testing::writeFile;

// One run's packets: copies across file systems, a rename, a missing packet, a packet whose name
// waits in the output already, and twins of one name.
struct Spool {
  ScratchDir outbound{testing::scratchParent()};
  ScratchDir local{
      testing::scratchParent()};  // a second inbound on the output's file system: renamed
  ScratchDir output{testing::secondScratchParent()};
  std::vector<std::pair<std::string, std::string>> moves;  // destination, source

  Spool() {
    EXPECT_EQ(0, mkdir((outbound / "twin").c_str(), 0777));
    for (int i = 0; i < 5; ++i) {
      const std::string name = "0000000" + std::to_string(i) + ".pkt";
      writeFile(outbound / name, patternBytes(3000 + 1000 * i, i));
      add(name, outbound / name);
    }
    writeFile(output / "waiting.pkt", "older");
    writeFile(outbound / "waiting.pkt", "newer");
    add("WAITING.PKT", outbound / "waiting.pkt");
    add("MISSING.PKT", outbound / "missing.pkt");
    writeFile(outbound / "twin/00000001.pkt", "twin");
    add("00000001.pkt", outbound / "twin/00000001.pkt");
  }
  void add(std::string name, const std::string& source) {
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    moves.emplace_back(output / name, source);
  }
  // Each copied packet is whole in its source or in the output (or both), and nothing under a
  // packet's name is partial; the twin may hold the name its first packet did not take.
  void expectEveryPacketWholeSomewhere() const {
    for (int i = 0; i < 5; ++i) {
      const std::string bytes = patternBytes(3000 + 1000 * i, i);
      const std::string name = "0000000" + std::to_string(i);
      bool inSource = false;
      bool inOutput = false;
      const std::string source = readFile(outbound / (name + ".pkt"), &inSource);
      const std::string delivered = readFile(output / (name + ".PKT"), &inOutput);
      EXPECT_TRUE(!inSource || source == bytes) << name << ": the source was changed";
      EXPECT_TRUE(!inOutput || delivered == bytes || (i == 1 && delivered == "twin"))
          << "a partial packet under " << name;
      EXPECT_TRUE((inSource && source == bytes) || (inOutput && delivered == bytes))
          << name << " is lost";
    }
  }
  std::string state() const {
    return listDir(outbound.path()) + " | " + listDir(outbound / "twin") + " | " +
           listDir(output.path());
  }
};

// Runs the spool's moves as the driver does: a "Moving" line, then the move.
bool runSpool(const Spool& spool, bool batched, testing::RecordingConsole& console) {
  testing::InstalledConsole installed{console};
  platform::forgetCachedDirectories();
  PacketRun run(batched);
  for (const auto& move : spool.moves) {
    run.startPacket();
    platform::consoleWrite("Moving ");
    platform::consoleWriteName(move.second.c_str());
    platform::consoleWrite("\r\n");
    run.move(move.first.c_str(), move.second.c_str());
  }
  return run.finish();
}

TEST(PacketRunTest, ABatchedRunShowsAndLeavesWhatAPacketByPacketRunDoes) {
  FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(testing::scratchParent(), testing::secondScratchParent());
  Spool one;
  Spool batch;
  testing::RecordingConsole oneConsole;
  testing::RecordingConsole batchConsole;
  const bool oneMoved = runSpool(one, false, oneConsole);
  const bool batchMoved = runSpool(batch, true, batchConsole);
  EXPECT_FALSE(oneMoved);
  EXPECT_EQ(oneMoved, batchMoved);
  std::string expected = oneConsole.text();
  std::string actual = batchConsole.text();
  // The scratch directories differ by name only.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{one.outbound.path(), "OUT"},
                                 {one.output.path(), "IN"}}) {
    for (std::size_t at; (at = expected.find(from)) != std::string::npos;)
      expected.replace(at, from.size(), to);
  }
  for (const auto& [from, to] : {std::pair<std::string, std::string>{batch.outbound.path(), "OUT"},
                                 {batch.output.path(), "IN"}}) {
    for (std::size_t at; (at = actual.find(from)) != std::string::npos;)
      actual.replace(at, from.size(), to);
  }
  EXPECT_EQ(expected, actual);
  EXPECT_NE(std::string::npos, expected.find("   Permission denied\n\r\n"));
  EXPECT_NE(std::string::npos, expected.find("   No such file or directory\n\r\n"));
  EXPECT_EQ(one.state(), batch.state());
  for (int i = 0; i < 5; ++i) {
    const std::string name = "0000000" + std::to_string(i) + ".PKT";
    EXPECT_EQ(patternBytes(3000 + 1000 * i, i), readFile(batch.output / name));
  }
  EXPECT_EQ("older", readFile(batch.output / "waiting.pkt"));
}

// Every host call of a batched run fails in turn: each packet is whole in its source or in the
// output, the output holds no partial packet, and the run says it did not move everything.
TEST(PacketRunTest, EveryFailingCallOfABatchLeavesEveryPacketWholeSomewhere) {
  FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(testing::scratchParent(), testing::secondScratchParent());
  unsigned n = 1;
  for (; n < 2000; ++n) {
    SCOPED_TRACE(::testing::Message() << "call " << n << " fails");
    Spool spool;
    testing::RecordingConsole console;
    platform::faults::reset();
    platform::faults::failNthAny(n, EIO);
    runSpool(spool, true, console);
    const bool fired = platform::faults::fired();
    platform::faults::reset();
    const testing::DirectoryView view = testing::viewDirectory(spool.output.path());
    EXPECT_EQ("", testing::joined(view.hidden)) << "a temporary was left behind";
    spool.expectEveryPacketWholeSomewhere();
    EXPECT_EQ("older", readFile(spool.output / "waiting.pkt"));
    if (!fired || ::testing::Test::HasFailure()) break;
  }
  EXPECT_LT(n, 2000u) << "the runs never ended without a fault";
}

// A crash anywhere in a batched run loses no packet; it may leave a batch in both places.
TEST(PacketRunTest, ACrashAnywhereInABatchLosesNoPacket) {
  FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(testing::scratchParent(), testing::secondScratchParent());
  unsigned n = 1;
  for (; n < 2000; ++n) {
    SCOPED_TRACE(::testing::Message() << "killed at call " << n);
    Spool spool;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      testing::RecordingConsole console;
      platform::faults::reset();
      platform::faults::killAtNthAny(n);
      runSpool(spool, true, console);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    spool.expectEveryPacketWholeSomewhere();
    if (!WIFSIGNALED(status) || ::testing::Test::HasFailure()) break;
  }
  EXPECT_LT(n, 2000u) << "the run never finished";
}

}  // namespace
}  // namespace ferrow
