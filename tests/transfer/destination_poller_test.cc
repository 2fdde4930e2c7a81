// A packet processor polls the output directory while a large packet is copied into it across
// file systems: it must never find the packet's name on fewer bytes than the packet has.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/faults.h"
#include "platform/files.h"
#include "tests/support/recording_console.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/second_file_system.h"
#include "tests/transfer/directory_view.h"
#include "transfer/packet_move.h"

namespace ferrow {
namespace {

// Polls `directory` until told to stop, as a processor would: every name it would take must
// already hold `size` bytes.
class DirectoryPoller {
 public:
  DirectoryPoller(std::string directory, off_t size)
      : directory_(std::move(directory)), size_(size), thread_([this] { pollUntilStopped(); }) {}
  ~DirectoryPoller() { stop(); }

  // Ends polling after one more look, so that the state after the move is seen too.
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool started() const { return polls_ > 0; }
  const std::string& shortPacket() const { return shortPacket_; }  // "" when none was seen
  unsigned pollsDuringTheCopy() const { return pollsDuringTheCopy_; }
  // Waits, at most `seconds`, until a look has found the copy under way.
  void awaitACopyInProgress(int seconds) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (pollsDuringTheCopy_ == 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
  }

 private:
  void pollUntilStopped() {
    for (bool last = false; !last;) {
      last = stopping_;
      const testing::DirectoryView view = testing::viewDirectory(directory_);
      if (!view.hidden.empty()) ++pollsDuringTheCopy_;
      for (const std::string& name : view.visible) {
        struct stat status {};
        if (stat((directory_ + "/" + name).c_str(), &status) == 0 && status.st_size < size_ &&
            shortPacket_.empty()) {
          shortPacket_ = name + " with " + std::to_string(status.st_size) + " bytes";
        }
      }
      ++polls_;
    }
  }

  const std::string directory_;
  const off_t size_;
  std::atomic<bool> stopping_{false};
  std::atomic<unsigned> polls_{0};
  std::atomic<unsigned> pollsDuringTheCopy_{0};
  std::string shortPacket_;  // read after join
  std::thread thread_;
};

TEST(DestinationPollerTest, APollingProcessorNeverSeesAPartialPacket) {
  testing::ScratchDir disk(testing::scratchParent());
  testing::ScratchDir memory(testing::secondScratchParent());
  FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(disk.path(), memory.path());
  const std::string packet = testing::patternBytes(4 * 1024 * 1024);
  testing::writeFile(disk / "00ab0001.pkt", packet);
  testing::RecordingConsole console;
  testing::InstalledConsole installed{console};

  DirectoryPoller poller(memory.path(), static_cast<off_t>(packet.size()));
  while (!poller.started()) std::this_thread::yield();
  // Half way through the copy, the copy waits until the poller has seen it under way, so that
  // the looks at a copy in progress are certain to happen, not left to the scheduler.
  platform::faults::beforeNth(platform::FaultPoint::write, 20,
                              [&poller] { poller.awaitACopyInProgress(10); });
  const bool moved = movePacket((memory / "00AB0001.PKT").c_str(), (disk / "00AB0001.PKT").c_str());
  poller.stop();

  EXPECT_TRUE(moved) << console.text();
  EXPECT_EQ("", poller.shortPacket());
  EXPECT_EQ(packet, testing::readFile(memory / "00AB0001.PKT"));
  EXPECT_GT(poller.pollsDuringTheCopy(), 0u) << "the poller never saw the copy under way";
}

}  // namespace
}  // namespace ferrow
