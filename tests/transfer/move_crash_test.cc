// A crash at any instant of a move: the process is killed (SIGKILL) at its nth host call, for
// every n, as at each write, at each step of the delivery, and between the link and the unlink of
// a file system without a no-replace rename. What the disk holds afterwards must
// never show a partial packet under a packet's name, and a second run must leave exactly one
// complete packet.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "platform/faults.h"
#include "platform/files.h"
#include "tests/support/recording_console.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/second_file_system.h"
#include "tests/transfer/directory_view.h"
#include "transfer/packet_move.h"

namespace ferrow {
namespace {

using platform::FaultPoint;
using testing::patternBytes;
using testing::readFile;
using testing::ScratchDir;

struct CrashCase {
  const char* name;
  bool across;                  // the inbound on the second file system: the move copies
  bool destinationExists;       // an older packet of that name waits: the move is refused
  bool withoutNoReplaceRename;  // the file system answers EINVAL: a link, then an unlink
};

void PrintTo(const CrashCase& crash, std::ostream* out) { *out << crash.name; }

class MoveCrashTest : public ::testing::TestWithParam<CrashCase> {
 protected:
  void SetUp() override { platform::faults::reset(); }
  void TearDown() override { platform::faults::reset(); }

  // Moves the packet in a child process killed at its nth fallible call. True when the child was
  // killed; false when it finished the move first.
  bool moveKilledAt(unsigned n, const std::string& destination, const std::string& source) {
    const pid_t child = fork();
    if (child == 0) {
      platform::faults::reset();
      if (GetParam().withoutNoReplaceRename) platform::faults::failAll(FaultPoint::rename, EINVAL);
      platform::faults::killAtNthAny(n);
      const bool moved = movePacket(destination.c_str(), source.c_str());
      _exit(moved ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(child, waitpid(child, &status, 0));
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(SIGKILL, WTERMSIG(status));
      return true;
    }
    const int expected = GetParam().destinationExists ? 1 : 0;  // an older packet is never replaced
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == expected)
        << "the move without a crash ended unexpectedly";
    return false;
  }

  // No name a packet processor takes holds a partial packet; whatever the crash left hidden is no
  // packet to it. The older packet a copy replaces may still be there, whole.
  void expectNoPartialPacket(const std::string& inbound) {
    const testing::DirectoryView view = testing::viewDirectory(inbound);
    ASSERT_LE(view.visible.size(), 1u) << testing::joined(view.visible);
    for (const std::string& name : view.visible) {
      const std::string bytes = readFile(inbound + "/" + name);
      EXPECT_TRUE(bytes == packet_ || (GetParam().destinationExists && bytes == older_))
          << "a partial packet under " << name << ": " << bytes.size() << " bytes";
    }
  }

  const std::string packet_ = patternBytes(3000);
  const std::string older_ = patternBytes(4500, 7);
  testing::RecordingConsole console;
  testing::InstalledConsole installed{console};
};

TEST_P(MoveCrashTest, ACrashAnywhereLeavesNoPartialPacketAndASecondRunDeliversOne) {
  const CrashCase& c = GetParam();
  if (c.across) {
    FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(testing::scratchParent(),
                                           testing::secondScratchParent());
  }
  if (c.withoutNoReplaceRename) {
    const ScratchDir probe(c.across ? testing::secondScratchParent() : testing::scratchParent());
    const std::string whyNot = testing::whyNoHardLinks(probe.path());
    if (!whyNot.empty()) GTEST_SKIP() << "this case publishes by link and unlink, but " << whyNot;
  }
  constexpr unsigned kMostCalls = 200;  // far more than one move makes
  unsigned n = 1;
  for (; n < kMostCalls; ++n) {
    SCOPED_TRACE(::testing::Message() << "killed at call " << n);
    ScratchDir outbound(testing::scratchParent());
    ScratchDir inbound(c.across ? testing::secondScratchParent() : testing::scratchParent());
    const std::string source = outbound / "00ab0001.pkt";
    const std::string destination = inbound / "00AB0001.PKT";
    testing::writeFile(source, packet_);
    if (c.destinationExists) testing::writeFile(inbound / "00ab0001.pkt", older_);
    platform::forgetCachedDirectories();  // the scratch directories may reuse a freed inode

    if (!moveKilledAt(n, destination, source)) break;
    expectNoPartialPacket(inbound.path());
    bool sourceExists = false;
    const std::string sourceBytes = readFile(source, &sourceExists);
    const testing::DirectoryView afterCrash = testing::viewDirectory(inbound.path());
    const bool delivered =
        afterCrash.visible.size() == 1 && readFile(inbound / afterCrash.visible[0]) == packet_;
    EXPECT_TRUE((sourceExists && sourceBytes == packet_) || delivered) << "the packet is lost";

    if (c.destinationExists) {
      EXPECT_EQ(older_, readFile(inbound / "00ab0001.pkt")) << "the waiting packet was touched";
      EXPECT_EQ(packet_, sourceBytes);
    }

    // The tosser runs again; a copy the crash left hidden stays, and is still no packet. A crash
    // between the new name and the old one's delete left the packet twice: the rerun refuses to
    // put it over itself, and the source stays beside it, a duplicate and never a loss.
    platform::forgetCachedDirectories();
    platform::faults::reset();
    movePacket(destination.c_str(), source.c_str());
    const testing::DirectoryView afterRerun = testing::viewDirectory(inbound.path());
    ASSERT_EQ(1u, afterRerun.visible.size()) << testing::joined(afterRerun.visible);
    const std::string waiting = readFile(inbound / afterRerun.visible[0]);
    if (c.destinationExists) {
      EXPECT_EQ(older_, waiting);
      EXPECT_EQ(packet_, readFile(source));
    } else {
      EXPECT_EQ(packet_, waiting);
      EXPECT_TRUE(!testing::fileExists(source) || (delivered && readFile(source) == packet_));
    }
    EXPECT_EQ(afterCrash.hidden, afterRerun.hidden) << "a second run leaves nothing hidden itself";
    if (::testing::Test::HasFailure()) break;  // one broken crash says enough
  }
  EXPECT_GT(n, 1u) << "the move made no fallible call";
  EXPECT_LT(n, kMostCalls) << "the move never finished";
}

const CrashCase kCrashes[] = {
    {"Copy", true, false, false},
    {"CopyOntoAnOlderPacket", true, true, false},
    {"Rename", false, false, false},
    {"RenameByLinkAndUnlink", false, false, true},
    {"CopyPublishedByLinkAndUnlink", true, false, true},
};

INSTANTIATE_TEST_SUITE_P(Moves, MoveCrashTest, ::testing::ValuesIn(kCrashes),
                         [](const ::testing::TestParamInfo<CrashCase>& crash) {
                           return std::string(crash.param.name);
                         });

}  // namespace
}  // namespace ferrow
