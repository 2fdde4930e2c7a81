// Checks the order of the host calls that moves make, against what survives a power cut. Every call
// through the host's table is recorded (the fault switch's recorder) while a checker is alive; for
// each copy it finds, it asserts:
//
//   - the copy's last write comes before a barrier that covers it (the file's fsync, or a syncfs
//     of its file system where that is sound: ext2/3/4, xfs, btrfs, f2fs), which comes before the
//     rename that gives the copy its name;
//   - no write reaches the copy after that rename;
//   - that rename comes before a barrier that covers the name (the directory's fsync, or a sound
//     syncfs), which comes before the delete of the copy's source.
//
// A syncfs anywhere else (tmpfs, FUSE, NFS, overlay, ...) covers nothing. A copy into tmpfs or
// ramfs needs no barrier at all: a power cut empties it whatever was synced. On Windows the same
// holds of WriteFile, FlushFileBuffers, the write-through MoveFileExW and the delete
// (tests/platform/win32/host_call_order_win32.cc); this file's model is POSIX's.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace platform {
struct HostCall;
}

namespace ferrow::testing {

class HostCallOrder {
 public:
  HostCallOrder();   // starts recording
  ~HostCallOrder();  // stops
  HostCallOrder(const HostCallOrder&) = delete;
  HostCallOrder& operator=(const HostCallOrder&) = delete;

  // What broke the order so far, one line each; empty when it held.
  const std::vector<std::string>& violations() const;
  // How many copies took their names, and how many sources of copies were deleted, so far: a
  // test can tell that the checker saw what it was meant to check.
  std::size_t copiesNamed() const;
  std::size_t sourcesDeleted() const;
  // How many times a directory was synced, so far: once a batch.
  std::size_t directorySyncs() const;
  // The last calls recorded, one a line, for a failure's message.
  std::string recentCalls() const;

  // What a host's model of the calls finds, the same on every host.
  struct Findings {
    std::vector<std::string> violations;
    std::size_t named = 0;
    std::size_t deleted = 0;
    std::size_t directorySyncs = 0;
    long long calls = 0;
    std::deque<std::string> recent;

    void violation(const std::string& what);
    // Numbers the call and keeps its line for recentCalls(); returns its number.
    long long remember(const platform::HostCall& call);
  };
  struct State;  // the host's model: host_call_order.cc, or host_call_order_win32.cc

 private:
  Findings findings_;
  State* state_;
};

// Each host's model: made for a checker's findings, given every call, ended with the checker.
HostCallOrder::State* newHostCallModel(HostCallOrder::Findings& findings);
void recordInHostCallModel(HostCallOrder::State& model, const platform::HostCall& call);
void deleteHostCallModel(HostCallOrder::State* model);

// The checker of the test under way, when the program runs every test under one; else null. There
// is one recorder at a time: a test asks this one rather than making its own.
const HostCallOrder* activeHostCallOrder();

// Makes every test of this program run under a checker, failing the test at its end when the
// order broke. Call once, before the tests run (a static initialiser of the test program will do).
bool checkHostCallOrderInEveryTest();

}  // namespace ferrow::testing
