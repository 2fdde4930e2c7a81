// The packet copy on the Windows host: what it refuses before it copies, what it refuses after, and
// that no failure or kill at any of its host calls loses a packet or puts a part of one under the
// packet's name.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_error_table.h"
#include "platform/faults.h"
#include "tests/platform/win32/scratch_folder.h"
#include "transfer/packet_move.h"

namespace platform {
namespace {

using ferrow::copyPacket;
using ferrow::movePacket;
using ferrow::testing::fileExists;
using ferrow::testing::namesIn;
using ferrow::testing::readFile;
using ferrow::testing::ScratchFolder;
using ferrow::testing::touchTimes;
using ferrow::testing::writeFile;

// A packet of a few host pieces, every byte value in it.
std::string packetBytes() {
  std::string bytes(150 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 13 + i / 251) & 0xFF);
  return bytes;
}

// How a packet and its copy stand after a run: every state a run may leave, lost packets aside.
struct Outcome {
  bool sourceWhole = false;
  bool sourceThere = false;
  bool destinationWhole = false;
  bool destinationThere = false;
  std::size_t temporaries = 0;  // hidden names beside the destination
  std::size_t others = 0;       // anything else there
};

Outcome look(const std::string& source, const std::string& folder, const std::string& name,
             const std::string& bytes) {
  Outcome outcome;
  bool there = false;
  outcome.sourceWhole = readFile(source, &there) == bytes;
  outcome.sourceThere = there;
  outcome.destinationWhole = readFile(folder + "\\" + name, &there) == bytes;
  outcome.destinationThere = there;
  for (const std::string& entry : namesIn(folder)) {
    if (entry.rfind("." + name + ".", 0) == 0) {
      ++outcome.temporaries;
    } else if (entry != name) {
      ++outcome.others;
    }
  }
  return outcome;
}

// No packet lost, none in part under its name, nothing strange beside it.
void expectNoPacketLost(const Outcome& outcome) {
  EXPECT_TRUE(outcome.sourceWhole || outcome.destinationWhole) << "the packet is lost";
  EXPECT_TRUE(!outcome.sourceThere || outcome.sourceWhole) << "the source was changed";
  EXPECT_TRUE(!outcome.destinationThere || outcome.destinationWhole)
      << "a part of the packet stands under its name";
  EXPECT_EQ(0u, outcome.others);
}

class PacketCopyWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch.path().empty());
    ASSERT_TRUE(CreateDirectoryA(out.c_str(), nullptr));
    writeFile(source, bytes);
  }

  // Puts the source back and empties the output, for the next run of a sweep.
  void startOver() {
    faults::reset();
    for (const std::string& entry : namesIn(out)) DeleteFileA((out + "\\" + entry).c_str());
    writeFile(source, bytes);
  }

  Outcome outcome() { return look(source, out, "00AB0001.PKT", bytes); }

  ScratchFolder scratch;
  const std::string bytes = packetBytes();
  const std::string source = scratch / "00ab0001.pkt";
  const std::string out = scratch / "OUT";
  const std::string destination = out + "\\00AB0001.PKT";
};

TEST_F(PacketCopyWin32Test, TheCopyArrivesWholeAndTheSourceGoesEveryHostCallThroughTheSwitch) {
  faults::reset();
  ASSERT_TRUE(copyPacket(destination.c_str(), source.c_str()));
  EXPECT_EQ(bytes, readFile(destination));
  EXPECT_FALSE(fileExists(source));
  EXPECT_EQ(std::vector<std::string>{"00AB0001.PKT"}, namesIn(out));
  for (const FaultPoint point :
       {FaultPoint::open, FaultPoint::read, FaultPoint::write, FaultPoint::sync, FaultPoint::close,
        FaultPoint::rename, FaultPoint::unlink, FaultPoint::stat, FaultPoint::random,
        FaultPoint::allocate}) {
    EXPECT_GT(faults::callsSoFar(point), 0u) << "no call at point " << static_cast<int>(point);
  }
}

TEST_F(PacketCopyWin32Test, AnExistingDestinationIsRefusedBeforeAByteIsRead) {
  ASSERT_TRUE(CreateHardLinkA((scratch / "alias.pkt").c_str(), source.c_str(), nullptr));
  struct TakenCase {
    const char* what;
    std::string existing;  // made before the copy; empty when the destination is the source
    std::string destination;
  };
  const std::vector<TakenCase> cases = {
      {"another packet", out + "\\00AB0001.PKT", destination},
      {"another packet spelled otherwise", out + "\\00ab0001.pkt", destination},
      // The copy would empty the very file it reads: one file, whatever the path.
      {"the source itself", "", scratch / "00AB0001.PKT"},
      {"the source under another of its names", "", scratch / "ALIAS.PKT"},
  };
  for (const TakenCase& c : cases) {
    SCOPED_TRACE(c.what);
    faults::reset();
    if (!c.existing.empty()) writeFile(c.existing, "the other packet");
    setLastError(kNoError);
    EXPECT_FALSE(copyPacket(c.destination.c_str(), source.c_str()));
    EXPECT_EQ(kPermissionDenied, lastError());
    EXPECT_EQ(0u, faults::callsSoFar(FaultPoint::read));
    EXPECT_EQ(bytes, readFile(source));
    EXPECT_EQ(bytes, readFile(scratch / "alias.pkt"));
    if (!c.existing.empty()) {
      EXPECT_EQ("the other packet", readFile(c.existing));
      EXPECT_EQ(1u, namesIn(out).size()) << "no temporary, no second spelling";
      DeleteFileA(c.existing.c_str());
    }
  }
}

TEST_F(PacketCopyWin32Test, AnExistingDestinationOnAnotherDriveIsRefusedAndKept) {
  FERROW_REQUIRE_SECOND_VOLUME();
  ScratchFolder onD("D:\\");
  ASSERT_FALSE(onD.path().empty());
  writeFile(onD / "00ab0001.pkt", "the packet the processor has not taken yet");

  EXPECT_FALSE(movePacket((onD / "00AB0001.PKT").c_str(), source.c_str()));
  EXPECT_EQ(kPermissionDenied, lastError());
  EXPECT_EQ(bytes, readFile(source));
  EXPECT_EQ("the packet the processor has not taken yet", readFile(onD / "00ab0001.pkt"));
  EXPECT_EQ(std::vector<std::string>{"00ab0001.pkt"}, namesIn(onD.path()));

  // And with the name free, the packet crosses whole.
  DeleteFileA((onD / "00ab0001.pkt").c_str());
  ASSERT_TRUE(movePacket((onD / "00AB0001.PKT").c_str(), source.c_str()));
  EXPECT_EQ(bytes, readFile(onD / "00AB0001.PKT"));
  EXPECT_FALSE(fileExists(source));
  EXPECT_EQ(std::vector<std::string>{"00AB0001.PKT"}, namesIn(onD.path()));
}

TEST_F(PacketCopyWin32Test, ASourceThatCannotBeDeletedIsRefusedBeforeItIsCopied) {
  ASSERT_TRUE(SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_READONLY));
  faults::reset();
  EXPECT_FALSE(copyPacket(destination.c_str(), source.c_str()));
  EXPECT_EQ(kPermissionDenied, lastError());
  EXPECT_EQ(0u, faults::callsSoFar(FaultPoint::write));
  EXPECT_EQ(bytes, readFile(source));
  EXPECT_TRUE(namesIn(out).empty()) << "no temporary was made";
}

TEST_F(PacketCopyWin32Test, ASourceChangedDuringTheCopyIsNeitherPublishedNorDeleted) {
  struct Change {
    const char* what;
    std::function<void()> make;
    std::string kept;  // where the packet that was opened is afterwards
  };
  const std::vector<Change> changes = {
      {"its times touched", [&] { ASSERT_TRUE(touchTimes(source)); }, source},
      {"replaced under its name",
       [&] {
         ASSERT_TRUE(MoveFileA(source.c_str(), (source + ".old").c_str()));
         writeFile(source, "a new packet under the old name");
       },
       source + ".old"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    startOver();
    DeleteFileA((source + ".old").c_str());
    faults::beforeNth(FaultPoint::read, 2, change.make);
    setLastError(kNoError);
    EXPECT_FALSE(copyPacket(destination.c_str(), source.c_str()));
    EXPECT_EQ(kChangedWhileMoved, lastError());
    EXPECT_STREQ("Packet changed while it was moved\n", errorText(lastError()));
    EXPECT_TRUE(namesIn(out).empty()) << "nothing published, no temporary left";
    EXPECT_EQ(bytes, readFile(change.kept));
    EXPECT_TRUE(fileExists(source)) << "what stands under the name now stays";
  }
}

TEST_F(PacketCopyWin32Test, AFailureAtAnyHostCallLosesNoPacket) {
  struct Sweep {
    const char* what;
    void (*arm)(unsigned n);
    // One failure leaves the clean-up free to run; failures for good refuse it too, and a
    // temporary may then stay under its hidden name, never more.
    std::size_t temporariesLeft;
  };
  const std::vector<Sweep> sweeps = {
      {"call n fails", [](unsigned n) { faults::failNthAny(n, ERROR_WRITE_FAULT); }, 0},
      {"every call from n on fails",
       [](unsigned n) { faults::failFromNthAny(n, ERROR_ACCESS_DENIED); }, 1},
  };
  for (const Sweep& sweep : sweeps) {
    unsigned n = 1;
    for (;; ++n) {
      SCOPED_TRACE(std::string(sweep.what) + ", n = " + std::to_string(n));
      startOver();
      sweep.arm(n);
      const bool delivered = copyPacket(destination.c_str(), source.c_str());
      const bool fired = faults::fired();
      faults::reset();
      if (!fired) {
        EXPECT_TRUE(delivered);
        break;
      }
      const Outcome now = outcome();
      expectNoPacketLost(now);
      EXPECT_LE(now.temporaries, sweep.temporariesLeft);
      EXPECT_EQ(delivered, now.destinationWhole && !now.sourceThere)
          << "the answer is what happened";
    }
    EXPECT_GT(n, 20u) << sweep.what << ": the copy made fewer host calls than it must";
  }
}

// ---- A kill at any host call -----------------------------------------------------------------

// The folder of the kill sweep. The death tests' children, which GoogleTest starts afresh on
// Windows, find the parent's folder through the environment; only the parent makes and removes it.
std::string killSweepFolder(std::unique_ptr<ScratchFolder>& owner) {
  constexpr const char* kVariable = "FERROW_KILL_SWEEP_FOLDER";
  char inherited[MAX_PATH];
  const DWORD length = GetEnvironmentVariableA(kVariable, inherited, sizeof inherited);
  if (length > 0 && length < sizeof inherited) return inherited;
  owner = std::make_unique<ScratchFolder>();
  SetEnvironmentVariableA(kVariable, owner->path().c_str());
  return owner->path();
}

// Writes the number of every host call to standard error just before it is made, so that the
// last number printed is the call the process died at.
void traceEveryHostCall() {
  for (int point = 0; point <= static_cast<int>(FaultPoint::allocate); ++point) {
    faults::beforeEach(static_cast<FaultPoint>(point), [] {
      std::fprintf(stderr, " %u", faults::callsSoFar());
      std::fflush(stderr);
    });
  }
}

TEST(PacketCopyWin32DeathTest, AKillAtAnyHostCallLosesNoPacketAndNeverShowsAPart) {
  std::unique_ptr<ScratchFolder> owner;
  const std::string folder = killSweepFolder(owner);
  ASSERT_FALSE(folder.empty());
  const std::string bytes = packetBytes();
  const std::string source = folder + "\\00ab0001.pkt";
  const std::string out = folder + "\\OUT";
  const std::string destination = out + "\\00AB0001.PKT";
  auto startOver = [&] {
    faults::reset();
    CreateDirectoryA(out.c_str(), nullptr);
    for (const std::string& entry : namesIn(out)) DeleteFileA((out + "\\" + entry).c_str());
    writeFile(source, bytes);
  };

  // The calls of a whole copy, counted as the children will make them.
  startOver();
  ASSERT_TRUE(copyPacket(destination.c_str(), source.c_str()));
  const unsigned calls = faults::callsSoFar();
  ASSERT_GT(calls, 20u);

  bool sawSourceOnly = false;
  bool sawBoth = false;
  bool sawCopyOnly = false;
  for (unsigned n = 1; n <= calls; ++n) {
    SCOPED_TRACE("killed at host call " + std::to_string(n));
    startOver();
    EXPECT_EXIT(
        {
          traceEveryHostCall();
          faults::killAtNthAny(n);
          copyPacket(destination.c_str(), source.c_str());
          std::_Exit(0);  // not reached when the kill came
        },
        ::testing::ExitedWithCode(3), " " + std::to_string(n) + "$");
    const Outcome now = look(source, out, "00AB0001.PKT", bytes);
    expectNoPacketLost(now);
    EXPECT_LE(now.temporaries, 1u);
    sawSourceOnly = sawSourceOnly || (now.sourceThere && !now.destinationThere);
    sawBoth = sawBoth || (now.sourceThere && now.destinationThere);
    sawCopyOnly = sawCopyOnly || (!now.sourceThere && now.destinationThere);
  }
  // The sweep reached each instant that matters: before the copy's name, between it and the
  // delete, and after the delete.
  EXPECT_TRUE(sawSourceOnly);
  EXPECT_TRUE(sawBoth);
  EXPECT_TRUE(sawCopyOnly);
  if (owner) SetEnvironmentVariableA("FERROW_KILL_SWEEP_FOLDER", nullptr);
}

}  // namespace
}  // namespace platform
