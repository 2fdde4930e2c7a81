// A run of many packets delivers its copies a batch at a time. What it shows and what it leaves
// must be what a packet-by-packet run shows and leaves, no crash or failing call in a batch may
// lose a packet, and the run's answer must say whether every packet was delivered. The copies go
// onto the disk, where their order is checked by the host-call order checker (order_checked.cc).
#include "transfer/packet_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/faults.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/terminal_renderer.h"
#include "tests/support/host_call_order.h"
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
  ScratchDir outbound{testing::secondScratchParent()};
  ScratchDir output{testing::scratchParent()};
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

using Moves = std::vector<std::pair<std::string, std::string>>;  // destination, source

// One packet of `run` as the driver moves it: its "Moving" line, then the move.
void moveAsTheDriverDoes(PacketRun& run, const std::pair<std::string, std::string>& move) {
  run.startPacket();
  platform::consoleWrite("Moving ");
  platform::consoleWriteName(move.second.c_str());
  platform::consoleWrite("\r\n");
  run.move(move.first.c_str(), move.second.c_str());
}

// Runs the moves as the driver does: a "Moving" line, then the move; all in one run, or each in a
// run of its own (packet by packet).
bool runMoves(const Moves& moves, bool batched, testing::RecordingConsole& console) {
  testing::InstalledConsole installed{console};
  platform::forgetCachedDirectories();
  if (!batched) {
    bool allMoved = true;
    for (const auto& move : moves) {
      PacketRun run(1);
      moveAsTheDriverDoes(run, move);
      if (!run.finish()) allMoved = false;
    }
    return allMoved;
  }
  PacketRun run(moves.size());
  for (const auto& move : moves) moveAsTheDriverDoes(run, move);
  return run.finish();
}

bool runSpool(const Spool& spool, bool batched, testing::RecordingConsole& console) {
  return runMoves(spool.moves, batched, console);
}

// A spool every packet of which can be moved: `count` copies across file systems of the given
// sizes in turn, names 00000000.PKT and on.
struct MovableSpool {
  ScratchDir outbound{testing::secondScratchParent()};
  ScratchDir output{testing::scratchParent()};
  Moves moves;
  std::vector<std::size_t> sizes;

  MovableSpool(std::size_t count, const std::vector<std::size_t>& sizesInTurn) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t size = sizesInTurn[i % sizesInTurn.size()];
      const std::string name = name8(i) + ".PKT";
      writeFile(outbound / name, patternBytes(size, static_cast<unsigned>(i)));
      moves.emplace_back(output / name, outbound / name);
      sizes.push_back(size);
    }
  }
  static std::string name8(std::size_t i) {
    std::string digits = std::to_string(i);
    return std::string(8 - digits.size(), '0') + digits;
  }
  // How many packets are delivered (whole in the output, source gone); fails the test for one that
  // is lost, partial, or in both places but not whole in its source.
  std::size_t delivered() const {
    std::size_t count = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const std::string name = name8(i) + ".PKT";
      const std::string bytes = patternBytes(sizes[i], static_cast<unsigned>(i));
      bool inSource = false;
      bool inOutput = false;
      const std::string source = readFile(outbound / name, &inSource);
      const std::string copy = readFile(output / name, &inOutput);
      EXPECT_TRUE(!inSource || source == bytes) << name << ": the source was changed";
      EXPECT_TRUE(!inOutput || copy == bytes) << name << ": partial under its name";
      EXPECT_TRUE(inSource || inOutput) << name << " is lost";
      if (inOutput && !inSource) ++count;
    }
    return count;
  }
};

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

// The run's answer is "all moved" exactly when every packet was delivered: a failure at any one
// step of a batch (the data barrier, one copy's name, the name barrier, one delete), on a spool
// that is otherwise wholly movable, makes it "not all moved".
TEST(PacketRunTest, EveryFailureOfABatchMakesTheRunsAnswerNotAllMoved) {
  FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(testing::scratchParent(), testing::secondScratchParent());
  struct Case {
    const char* step;
    FaultPoint point;
    unsigned nth;  // counted from the first of these calls of the run
  };
  // Four packets into one directory: writes, then the data barrier (a sync), four renames (the
  // first tries the move itself, which says another file system), the directory's sync, four
  // deletes.
  const Case cases[] = {
      {"the data barrier", FaultPoint::sync, 1},
      {"the last copy's data barrier or write-back", FaultPoint::sync, 4},
      {"one copy's name", FaultPoint::rename, 3},
      {"the name barrier", FaultPoint::sync, 5},
      {"one delete", FaultPoint::unlink, 2},
      {"the last delete", FaultPoint::unlink, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    MovableSpool spool(4, {100, 70000});
    testing::RecordingConsole console;
    platform::faults::reset();
    platform::faults::failNth(c.point, c.nth, EIO);
    const bool allMoved = runMoves(spool.moves, true, console);
    const bool fired = platform::faults::fired();
    platform::faults::reset();
    const std::size_t delivered = spool.delivered();
    EXPECT_EQ(allMoved, delivered == 4u) << console.text();
    if (!fired) continue;  // this file system took another road; the sweep below covers it
    // Where a name is taken under a lock, some deletes are the locks' own, which are tried again
    // and cost no packet.
    if (!testing::whyNoHardLinks(spool.output.path()).empty() && c.point == FaultPoint::unlink) {
      continue;
    }
    EXPECT_FALSE(allMoved) << console.text();
    EXPECT_LT(delivered, 4u);
  }
  // And nothing failing: all moved.
  MovableSpool spool(4, {100, 70000});
  testing::RecordingConsole console;
  EXPECT_TRUE(runMoves(spool.moves, true, console)) << console.text();
  EXPECT_EQ(4u, spool.delivered());
}

// Every host call of a wholly movable batch fails in turn: each packet is whole somewhere, and the
// run says "all moved" exactly when every packet was delivered.
TEST(PacketRunTest, EveryFailingCallOfAMovableBatchGivesTheRightAnswer) {
  FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(testing::scratchParent(), testing::secondScratchParent());
  unsigned n = 1;
  for (; n < 2000; ++n) {
    SCOPED_TRACE(::testing::Message() << "call " << n << " fails");
    MovableSpool spool(3, {0, 1025, 300000});
    testing::RecordingConsole console;
    platform::faults::reset();
    platform::faults::failNthAny(n, EIO);
    const bool allMoved = runMoves(spool.moves, true, console);
    const bool fired = platform::faults::fired();
    platform::faults::reset();
    EXPECT_EQ(allMoved, spool.delivered() == 3) << console.text();
    if (!fired || ::testing::Test::HasFailure()) break;
  }
  EXPECT_LT(n, 2000u) << "the runs never ended without a fault";
}

// A packet that could be renamed into a name a waiting copy will take is refused, as it would be
// packet by packet (the copy took the name first); and a batch covers one directory: a copy for
// another one delivers what waits first.
TEST(PacketRunTest, AWaitingCopyKeepsItsNameAndABatchCoversOneDirectory) {
  FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(testing::scratchParent(), testing::secondScratchParent());
  {
    MovableSpool spool(2, {700});
    ScratchDir local{testing::scratchParent()};  // on the output's file system: renamed
    writeFile(local / "00000000.pkt", "the rename's twin");
    Moves moves = spool.moves;
    moves.insert(moves.begin() + 1, {spool.output / "00000000.PKT", local / "00000000.pkt"});
    testing::RecordingConsole batched;
    EXPECT_FALSE(runMoves(moves, true, batched));
    EXPECT_NE(std::string::npos, batched.text().find("   Permission denied\n"));
    EXPECT_EQ(2u, spool.delivered());
    EXPECT_EQ("the rename's twin", readFile(local / "00000000.pkt"));
  }
  {
    MovableSpool spool(4, {700});
    ScratchDir other{testing::scratchParent()};
    Moves moves = spool.moves;
    moves[2].first = other / "00000002.PKT";
    moves[3].first = other / "00000003.PKT";
    const testing::HostCallOrder* order = testing::activeHostCallOrder();
    ASSERT_NE(nullptr, order);
    const std::size_t syncsBefore = order->directorySyncs();
    testing::RecordingConsole console;
    EXPECT_TRUE(runMoves(moves, true, console)) << console.text();
    EXPECT_EQ(2u, order->directorySyncs() - syncsBefore) << "one barrier a directory";
    EXPECT_EQ(patternBytes(700, 2), readFile(other / "00000002.PKT"));
    EXPECT_EQ(patternBytes(700, 3), readFile(other / "00000003.PKT"));
    EXPECT_EQ("00000000.PKT 00000001.PKT", listDir(spool.output.path()));
    EXPECT_EQ("", listDir(spool.outbound.path()));
  }
}

// Lines held in blocks (standard error without a terminal) are handed on before the run waits for
// the disk: the lines of the packets renamed before a batch are out when its data barrier starts.
TEST(PacketRunTest, LinesHeldInBlocksAreHandedOnBeforeAnyWaitForTheDisk) {
  FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM("/tmp", "/dev/shm");
  struct StringSink final : platform::ByteSink {
    std::string bytes;
    void put(const char* data, std::size_t length) override { bytes.append(data, length); }
  };
  StringSink sink;
  platform::TerminalRenderer plain(platform::RenderStyle::plainText, sink,
                                   platform::Holding::blocks);
  MovableSpool spool(2, {700});
  ScratchDir local{testing::scratchParent()};  // on the output's file system: renamed
  writeFile(local / "RENAMED.PKT", "renamed");
  Moves moves = spool.moves;
  moves.insert(moves.begin(), {spool.output / "RENAMED.PKT", local / "RENAMED.PKT"});
  // What standard error has received at each sync of the run (write-backs started, the barriers).
  static std::vector<std::string> seenAtEachSync;
  seenAtEachSync.clear();
  static const StringSink* watched;
  watched = &sink;
  platform::faults::beforeEach(FaultPoint::sync,
                               [] { seenAtEachSync.push_back(watched->bytes); });
  platform::installConsole(&plain);
  PacketRun run(moves.size());
  for (const auto& move : moves) moveAsTheDriverDoes(run, move);
  EXPECT_TRUE(run.finish());
  platform::installConsole(nullptr);
  platform::faults::reset();
  // Everything written before a wait is out: the rename's line at every sync, the first copy's
  // "Moving" line (written before its copy began) by the name barrier at the latest; the later
  // copies' lines wait for their delivery.
  ASSERT_FALSE(seenAtEachSync.empty());
  for (const std::string& seen : seenAtEachSync) {
    EXPECT_NE(std::string::npos, seen.find("RENAMED.PKT\n")) << seen;
    EXPECT_EQ(std::string::npos, seen.find("00000001.PKT"))
        << "a batch's later lines come after its delivery";
  }
  EXPECT_NE(std::string::npos, seenAtEachSync.back().find("00000000.PKT\n"))
      << seenAtEachSync.back();
}

// The batch's edges: 256 copies wait for one delivery, the 257th starts the next; 64 MiB of copies
// fill a batch too. Each batch syncs the output directory once; every copy arrives whole.
TEST(PacketRunTest, BatchesEndAtTheirCountAndAtTheirSize) {
  FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(testing::scratchParent(), testing::secondScratchParent());
  struct Case {
    std::size_t packets;
    std::size_t size;
    std::size_t batches;
  };
  const Case cases[] = {
      {256, 100, 1}, {257, 100, 2}, {5, 16 * 1024 * 1024, 2},  // 64 MiB after the fourth
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.packets << " x " << c.size);
    MovableSpool spool(c.packets, {c.size});
    testing::RecordingConsole console;
    const testing::HostCallOrder* order = testing::activeHostCallOrder();
    ASSERT_NE(nullptr, order);
    const std::size_t syncsBefore = order->directorySyncs();
    const std::size_t namedBefore = order->copiesNamed();
    EXPECT_TRUE(runMoves(spool.moves, true, console)) << console.text();
    EXPECT_EQ(c.packets, spool.delivered());
    EXPECT_EQ(c.batches, order->directorySyncs() - syncsBefore);
    EXPECT_EQ(c.packets, order->copiesNamed() - namedBefore);
  }
}

// A FIFO named in a batch is refused before anything opens it for its contents (which would hang),
// and the run goes on.
TEST(PacketRunTest, AFifoInABatchIsRefusedWithoutBeingOpened) {
  FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(testing::scratchParent(), testing::secondScratchParent());
  MovableSpool spool(3, {500});
  if (mkfifo((spool.outbound / "FIFO.PKT").c_str(), 0666) != 0) {
    const int error = errno;
    ASSERT_TRUE(error == EPERM || error == EOPNOTSUPP || error == ENOSYS) << std::strerror(error);
    GTEST_SKIP() << "this file system cannot make a FIFO: " << std::strerror(error);
  }
  Moves moves = spool.moves;
  moves.insert(moves.begin() + 1, {spool.output / "FIFO.PKT", spool.outbound / "FIFO.PKT"});
  testing::RecordingConsole console;
  EXPECT_FALSE(runMoves(moves, true, console));
  EXPECT_NE(std::string::npos, console.text().find("   Not a regular file\n"));
  EXPECT_EQ(3u, spool.delivered());
  EXPECT_EQ("", listDir(spool.output.path()).find("FIFO") == std::string::npos ? "" : "FIFO");
}

// Every waiting copy holds its file open: a run that meets the descriptor limit mid-batch delivers
// what waits, frees their descriptors, and goes on; every packet is delivered.
TEST(PacketRunTest, RunningOutOfDescriptorsMidBatchDeliversWhatWaitsAndGoesOn) {
  FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(testing::scratchParent(), testing::secondScratchParent());
  MovableSpool spool(40, {500});
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Room for a handful of copies beside what the process holds already.
    int open = 0;
    for (int fd = 0; fd < 1024; ++fd) open += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    const rlimit limit{static_cast<rlim_t>(open + 8), static_cast<rlim_t>(open + 8)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(3);
    testing::RecordingConsole console;
    const bool allMoved = runMoves(spool.moves, true, console);
    if (!allMoved) std::fputs(console.text().c_str(), stderr);
    _exit(allMoved ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ(40u, spool.delivered());
}

}  // namespace
}  // namespace ferrow
