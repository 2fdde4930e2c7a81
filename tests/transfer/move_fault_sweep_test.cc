// Every host call of a whole run fails in turn (open, read, write, fsync, close, rename, link,
// unlink, stat, directory reads, random bytes, allocation, ...), with a full disk and with an I/O
// error, once or from that call on (so that every clean-up after it fails too). After each run the
// packet is whole somewhere and nothing half-written carries a packet's name.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "driver/run_mover.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "tests/support/recording_console.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/second_file_system.h"
#include "tests/transfer/directory_view.h"

namespace ferrow {
namespace {

using testing::patternBytes;
using testing::readFile;
using testing::ScratchDir;

struct SweepCase {
  const char* name;
  bool across;             // the inbound on the second file system: the move copies
  bool destinationExists;  // an older packet of the same name waits in the output directory
  int hostError;
  const char* errorText;  // the text printed for that error
  bool persistent;        // every call from the failing one on fails too
};

void PrintTo(const SweepCase& sweep, std::ostream* out) { *out << sweep.name; }

// What one run left behind, as a tosser and a packet processor would judge it.
enum class Outcome { sourceKept, delivered, duplicateReported };

class MoveFaultSweepTest : public ::testing::TestWithParam<SweepCase> {
 protected:
  void SetUp() override { platform::faults::reset(); }
  void TearDown() override { platform::faults::reset(); }

  // One run of `ferrow <inbound> x.arc <packet>` with the nth fallible call failing; checks the
  // invariants and returns what the run left.
  Outcome runWithFault(unsigned n, bool& fired) {
    const SweepCase& c = GetParam();
    ScratchDir outbound(testing::scratchParent());
    ScratchDir inbound(c.across ? testing::secondScratchParent() : testing::scratchParent());
    const std::string source = outbound / "00ab0001.pkt";
    testing::writeFile(source, packet_);
    if (c.destinationExists) testing::writeFile(inbound / "00ab0001.pkt", older_);
    platform::forgetCachedDirectories();  // the scratch directories may reuse a freed inode
    testing::RecordingConsole console;
    testing::InstalledConsole installed{console};

    platform::faults::reset();
    if (c.persistent) {
      platform::faults::failFromNthAny(n, c.hostError);
    } else {
      platform::faults::failNthAny(n, c.hostError);
    }
    const int exitCode = run({inbound.path(), "x.arc", source});
    fired = platform::faults::fired();
    platform::faults::reset();

    const testing::DirectoryView view = testing::viewDirectory(inbound.path());
    // A temporary that will not go stays under its hidden name; only a host that refuses every
    // delete from then on can make it so.
    if (!c.persistent) {
      EXPECT_EQ("", testing::joined(view.hidden)) << "a temporary file was left behind";
    }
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

    if (exitCode == 0) {
      EXPECT_TRUE(delivered);
      EXPECT_FALSE(sourceExists) << "exit 0 makes the tosser delete a packet it then sends again";
      return Outcome::delivered;
    }
    EXPECT_EQ(2, exitCode);
    EXPECT_TRUE(sourceIntact) << "the tosser keeps a packet after exit 2, so it must be whole";
    // With an older packet waiting, the refusal of the move is the line unless the fault came
    // first. A failed allocation names the memory: the list's node ("out of memory") or the
    // copy's buffers and streams (the error line).
    EXPECT_TRUE(
        console.text().find(c.errorText) != std::string::npos ||
        (c.destinationExists && console.text().find("Permission denied") != std::string::npos) ||
        console.text().find(": out of memory\r\n") != std::string::npos ||
        console.text().find("   Cannot allocate memory\n") != std::string::npos)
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
  const bool copies = c.across;
  if (copies) {
    FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(testing::scratchParent(),
                                           testing::secondScratchParent());
  }
  std::set<Outcome> seen;
  constexpr unsigned kMostCalls = 200;  // far more than one run makes
  unsigned n = 1;
  for (; n < kMostCalls; ++n) {
    SCOPED_TRACE(::testing::Message() << "call " << n << " fails");
    bool fired = false;
    const Outcome outcome = runWithFault(n, fired);
    if (!fired) {
      // An older packet in the output is never replaced: the run ends refusing the move.
      EXPECT_EQ(c.destinationExists ? Outcome::sourceKept : Outcome::delivered, outcome)
          << "the run without a fault";
      break;
    }
    seen.insert(outcome);
    if (::testing::Test::HasFailure()) break;  // one broken run says enough
  }
  ASSERT_LT(n, kMostCalls) << "the runs never ended without a fault";
  EXPECT_TRUE(seen.count(Outcome::sourceKept)) << "no run failed the move";
  if (copies && !c.destinationExists) {
    // The late steps of a copy were reached: the sync of the directory and the delete of the
    // source, after the copy took its name, so both files remain and the run says so.
    EXPECT_TRUE(seen.count(Outcome::duplicateReported));
  }
}

// The text, whichever line carries it: a packet's error line or the output directory's.
constexpr const char* kDiskFull = "No space left on device";
constexpr const char* kIoError = "Input/output error";
const SweepCase kSweeps[] = {
    {"CopyDiskFull", true, false, ENOSPC, kDiskFull, false},
    {"CopyIoError", true, false, EIO, kIoError, false},
    {"CopyIoErrorFromThenOn", true, false, EIO, kIoError, true},
    {"CopyOntoAnOlderPacketIoError", true, true, EIO, kIoError, false},
    {"RenameDiskFull", false, false, ENOSPC, kDiskFull, false},
    {"RenameIoError", false, false, EIO, kIoError, false},
    {"RenameIoErrorFromThenOn", false, false, EIO, kIoError, true},
};

INSTANTIATE_TEST_SUITE_P(Moves, MoveFaultSweepTest, ::testing::ValuesIn(kSweeps),
                         [](const ::testing::TestParamInfo<SweepCase>& sweep) {
                           return std::string(sweep.param.name);
                         });

}  // namespace
}  // namespace ferrow
