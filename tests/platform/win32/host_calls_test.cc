// The Windows host's calls as the fault switch's recorder sees them: every call it counts, under
// its Win32 name, with the handle it works on, the paths it names and its answer, so that a test
// can check the order of a copy's calls on the handles and names they concern.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/faults.h"
#include "tests/platform/win32/scratch_folder.h"
#include "transfer/packet_move.h"

namespace platform {
namespace {

using ferrow::testing::ScratchFolder;
using ferrow::testing::writeFile;

// A recorder set up by the fixture copies each host call it is told of into a list, in the order
// the calls were made, and the tests run a packet copy and search that list. An index stands for a
// moment, so a check that one step came before another compares two indexes, and a search that
// finds nothing gives the size of the list. The first test follows one handle and its names
// through a copy that succeeds. The second compares an injected failure with a real one.
struct Recorded {
  FaultPoint point;
  std::string call;
  long long file;
  std::string name;
  std::string toName;
  // Depends on the call: the new handle for CreateFileW, the bytes written for WriteFile, and -1
  // for a failure.
  long long result;
  int error;
  bool injected;
};

class HostCallsWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch.path().empty());
    ASSERT_TRUE(CreateDirectoryA(out.c_str(), nullptr));
    writeFile(source, std::string(5000, 'p'));
    // The counters start again just before the recorder is installed, so that the switch's count
    // and the length of the list cover the same calls.
    faults::reset();
    // A call without a path gives a null name, which is kept as an empty string because a
    // std::string must not be built from null.
    faults::recordCalls([this](const HostCall& call) {
      calls.push_back(Recorded{call.point, call.call, call.file, call.name ? call.name : "",
                               call.toName ? call.toName : "", call.result, call.error,
                               call.injected});
    });
  }
  // The recorder holds a pointer to this fixture, so it has to go before the fixture does.
  void TearDown() override { faults::recordCalls(nullptr); }  // reset() keeps a recorder

  // The index of the first recorded call from `from` on that `matches`, or calls.size().
  template <typename Match>
  std::size_t find(std::size_t from, Match matches) const {
    while (from < calls.size() && !matches(calls[from])) ++from;
    // A start beyond the end comes back unchanged, and no element is read because the index is
    // tested first.
    return from;
  }

  // Members are initialised in the order they are declared: the folder must come before the paths
  // built on it, and out before destination.
  ScratchFolder scratch;
  const std::string source = scratch / "00AB0001.PKT";
  const std::string out = scratch / "OUT";
  const std::string destination = out + "\\00AB0001.PKT";
  std::vector<Recorded> calls;
};

TEST_F(HostCallsWin32Test, TheCopysCallsComeInTheDurableOrderOnTheirHandlesAndNames) {
  ASSERT_TRUE(ferrow::copyPacket(destination.c_str(), source.c_str()));
  EXPECT_EQ(faults::callsSoFar() - faults::callsSoFar(FaultPoint::allocate), calls.size())
      << "every host call but the heap's is recorded";

  const std::string temporaryPrefix = out + "\\.00AB0001.PKT.";
  const std::size_t created = find(0, [&](const Recorded& c) {
    return c.call == "CreateFileW" && c.name.rfind(temporaryPrefix, 0) == 0;
  });
  ASSERT_LT(created, calls.size()) << "no temporary was created";
  const long long temporary = calls[created].result;
  const std::string temporaryName = calls[created].name;
  ASSERT_GE(temporary, 0);

  auto onTemporary = [&](const char* name) {
    return [&, name](const Recorded& c) { return c.call == name && c.file == temporary; };
  };
  // The searches start at the creation because Windows may reuse the value of a closed handle, so
  // an earlier call could carry the same number for another file.
  const std::size_t written = find(created, onTemporary("WriteFile"));
  const std::size_t flushed = find(created, onTemporary("FlushFileBuffers"));
  const std::size_t closed = find(created, onTemporary("CloseHandle"));
  const std::size_t moved = find(created, [&](const Recorded& c) {
    return c.call == "MoveFileExW" && c.name == temporaryName && c.toName == destination;
  });
  // With this bound, the three comparisons below also prove that the write, the flush and the
  // close were found, since a missing one would have the index calls.size().
  ASSERT_LT(moved, calls.size()) << "the temporary was never published";
  EXPECT_LT(written, flushed);
  EXPECT_LT(flushed, closed);
  EXPECT_LT(closed, moved);
  EXPECT_EQ(calls.size(), find(flushed + 1, onTemporary("WriteFile"))) << "a write after the flush";
  long long bytesWritten = 0;
  // The sum does not depend on how the copy divides its writes: one of 5000 bytes passes, and so
  // do several that add up to it.
  for (std::size_t i = written; i < flushed; i = find(i + 1, onTemporary("WriteFile"))) {
    bytesWritten += calls[i].result;
  }
  EXPECT_EQ(5000, bytesWritten) << "the counts the writes gave";

  // The source goes only after the copy has its name, through a handle opened by the source's name.
  const std::size_t deleted = find(0, [](const Recorded& c) {
    // The function can set other kinds of information too, so the fault point is what marks this
    // call as a deletion.
    return c.point == FaultPoint::unlink && c.call == "SetFileInformationByHandle";
  });
  ASSERT_LT(deleted, calls.size());
  EXPECT_LT(moved, deleted);
  // The search begins at the move, so the handle used for the deletion must have been opened after
  // the copy had its name.
  const std::size_t opened = find(moved, [&](const Recorded& c) {
    return c.call == "CreateFileW" && c.result == calls[deleted].file;
  });
  ASSERT_LT(opened, deleted);
  EXPECT_EQ(0, lstrcmpiA(source.c_str(), calls[opened].name.c_str())) << calls[opened].name;
}

TEST_F(HostCallsWin32Test, AFailedCallIsRecordedWithItsErrorAndAnInjectedOneAsInjected) {
  faults::failNth(FaultPoint::write, 1, ERROR_DISK_FULL);
  EXPECT_FALSE(ferrow::copyPacket(destination.c_str(), source.c_str()));
  const std::size_t write = find(0, [](const Recorded& c) { return c.call == "WriteFile"; });
  ASSERT_LT(write, calls.size());
  EXPECT_TRUE(calls[write].injected);
  EXPECT_EQ(-1, calls[write].result);
  EXPECT_EQ(static_cast<int>(ERROR_DISK_FULL), calls[write].error);

  // The recorder stays installed, so the list now holds the second copy's calls alone.
  calls.clear();
  const std::string missing = scratch / "GONE.PKT";
  EXPECT_FALSE(ferrow::copyPacket(destination.c_str(), missing.c_str()));
  const std::size_t open = find(0, [&](const Recorded& c) {
    return c.call == "CreateFileW" && c.name == missing;
  });
  ASSERT_LT(open, calls.size());
  EXPECT_FALSE(calls[open].injected);
  EXPECT_EQ(-1, calls[open].result);
  // The record keeps the Win32 error itself, not a DOS number as lastError() gives.
  EXPECT_EQ(static_cast<int>(ERROR_FILE_NOT_FOUND), calls[open].error);
}

}  // namespace
}  // namespace platform
