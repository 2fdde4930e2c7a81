// Every fallible platform call of a whole run fails in turn (open, read, write, flush, fsync,
// close, rename, delete, directory sync, allocation, ...), with a full disk and with an I/O error.
// After each run the packet is whole somewhere and nothing half-written carries a packet's name.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include "driver/run_mover.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "tests/support/recording_console.h"
#include "tests/support/scratch_dir.h"
#include "tests/transfer/directory_view.h"

namespace ferrow {
namespace {

using testing::patternBytes;
using testing::readFile;
using testing::ScratchDir;

struct SweepCase {
  const char* name;
  const char* inboundParent;  // "/dev/shm": the move copies; "/tmp": it renames
  bool destinationExists;     // an older packet of the same name waits in the output directory
  int hostError;
  const char* errorLine;  // the line printed for that error
};

void PrintTo(const SweepCase& sweep, std::ostream* out) { *out << sweep.name; }

// What one run left behind, as a tosser and a packet processor would judge it.
enum class Outcome { sourceKept, delivered, deliveredSourceKept, duplicateReported };

class MoveFaultSweepTest : public ::testing::TestWithParam<SweepCase> {
 protected:
  void SetUp() override { platform::faults::reset(); }
  void TearDown() override { platform::faults::reset(); }

  // One run of `ferrow <inbound> x.arc <packet>` with the nth fallible call failing; checks the
  // invariants and returns what the run left.
  Outcome runWithFault(unsigned n, bool& fired) {
    const SweepCase& c = GetParam();
    ScratchDir outbound("/tmp");
    ScratchDir inbound(c.inboundParent);
    const std::string source = outbound / "00ab0001.pkt";
    testing::writeFile(source, packet_);
    if (c.destinationExists) testing::writeFile(inbound / "00ab0001.pkt", older_);
    platform::forgetCachedDirectories();  // the scratch directories may reuse a freed inode
    testing::RecordingConsole console;
    testing::InstalledConsole installed{console};

    platform::faults::reset();
    platform::faults::failNthAny(n, c.hostError);
    const int exitCode = run({inbound.path(), "x.arc", source});
    fired = platform::faults::fired();
    platform::faults::reset();

    const testing::DirectoryView view = testing::viewDirectory(inbound.path());
    EXPECT_EQ("", testing::joined(view.hidden)) << "a temporary file was left behind";
    bool sourceExists = false;
    const std::string sourceBytes = readFile(source, &sourceExists);
    const bool sourceIntact = sourceExists && sourceBytes == packet_;
    bool delivered = false;
    if (!view.visible.empty()) {
      EXPECT_EQ(1u, view.visible.size()) << testing::joined(view.visible);
      const std::string bytes = readFile(inbound / view.visible.front());
      delivered = bytes == packet_;
      EXPECT_TRUE(delivered || (c.destinationExists && bytes == older_))
          << "a partial packet under " << view.visible.front() << ": " << bytes.size() << " bytes";
    }
    EXPECT_TRUE(!sourceExists || sourceIntact) << "the source was changed";
    EXPECT_TRUE(sourceIntact || delivered) << "the packet is lost";

    if (exitCode == kExitAllMoved) {
      EXPECT_TRUE(delivered);
      return sourceExists ? Outcome::deliveredSourceKept : Outcome::delivered;
    }
    EXPECT_EQ(kExitNotAllMoved, exitCode);
    EXPECT_TRUE(sourceIntact) << "the tosser keeps a packet after exit 2, so it must be whole";
    EXPECT_TRUE(console.text().find(c.errorLine) != std::string::npos ||
                console.text().find(": out of memory\r\n") != std::string::npos)
        << console.text();
    return delivered ? Outcome::duplicateReported : Outcome::sourceKept;
  }

  static int run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "ferrow");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return runMover(static_cast<int>(arguments.size()), argv.data());
  }

  const std::string packet_ = patternBytes(3000);  // three reads and three writes, the last short
  const std::string older_ = patternBytes(4500, 7);
};

TEST_P(MoveFaultSweepTest, EveryFailingCallLeavesThePacketWholeSomewhere) {
  const SweepCase& c = GetParam();
  const bool copies = std::string(c.inboundParent) == "/dev/shm";
  if (copies && !testing::onDifferentFileSystems("/tmp", "/dev/shm")) {
    GTEST_SKIP() << "/tmp and /dev/shm are one file system here";
  }
  std::set<Outcome> seen;
  constexpr unsigned kMostCalls = 200;  // far more than one run makes
  unsigned n = 1;
  for (; n < kMostCalls; ++n) {
    SCOPED_TRACE(::testing::Message() << "call " << n << " fails");
    bool fired = false;
    const Outcome outcome = runWithFault(n, fired);
    if (!fired) {
      EXPECT_EQ(Outcome::delivered, outcome) << "the run without a fault";
      break;
    }
    seen.insert(outcome);
    if (::testing::Test::HasFailure()) break;  // one broken run says enough
  }
  ASSERT_LT(n, kMostCalls) << "the runs never ended without a fault";
  EXPECT_TRUE(seen.count(Outcome::sourceKept)) << "no run failed the move";
  if (copies) {
    // The late steps of a copy were reached: the sync of the directory (after the rename, so both
    // files remain and the run reports it) and the delete of the source (delivered all the same).
    EXPECT_TRUE(seen.count(Outcome::duplicateReported));
    EXPECT_TRUE(seen.count(Outcome::deliveredSourceKept));
  }
}

constexpr const char* kDiskFull = "   No space left on device\n\r\n";
constexpr const char* kIoError = "   Input/output error\n\r\n";
const SweepCase kSweeps[] = {
    {"CopyDiskFull", "/dev/shm", false, ENOSPC, kDiskFull},
    {"CopyIoError", "/dev/shm", false, EIO, kIoError},
    {"CopyOntoAnOlderPacketDiskFull", "/dev/shm", true, ENOSPC, kDiskFull},
    {"CopyOntoAnOlderPacketIoError", "/dev/shm", true, EIO, kIoError},
    {"RenameDiskFull", "/tmp", false, ENOSPC, kDiskFull},
    {"RenameIoError", "/tmp", false, EIO, kIoError},
};

INSTANTIATE_TEST_SUITE_P(Moves, MoveFaultSweepTest, ::testing::ValuesIn(kSweeps),
                         [](const ::testing::TestParamInfo<SweepCase>& sweep) {
                           return std::string(sweep.param.name);
                         });

}  // namespace
}  // namespace ferrow
