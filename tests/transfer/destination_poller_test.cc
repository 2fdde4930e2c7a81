// A packet processor polls the output directory while a large packet is copied into it across
// file systems: it must never find the packet's name on fewer bytes than the packet has.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/faults.h"
#include "platform/files.h"
#include "tests/support/recording_console.h"
#include "tests/support/scratch_dir.h"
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
  unsigned pollsDuringTheCopy_ = 0;  // read after join
  std::string shortPacket_;          // read after join
  std::thread thread_;
};

TEST(DestinationPollerTest, APollingProcessorNeverSeesAPartialPacket) {
  testing::ScratchDir disk("/tmp");
  testing::ScratchDir memory("/dev/shm");
  if (!testing::onDifferentFileSystems(disk.path(), memory.path())) {
    GTEST_SKIP() << "/tmp and /dev/shm are one file system here";
  }
  platform::faults::reset();
  platform::forgetCachedDirectories();
  const std::string packet = testing::patternBytes(4 * 1024 * 1024);
  testing::writeFile(disk / "00ab0001.pkt", packet);
  testing::RecordingConsole console;
  testing::InstalledConsole installed{console};

  DirectoryPoller poller(memory.path(), static_cast<off_t>(packet.size()));
  while (!poller.started()) std::this_thread::yield();
  const bool moved =
      movePacket((memory / "00AB0001.PKT").c_str(), (disk / "00AB0001.PKT").c_str());
  poller.stop();

  EXPECT_TRUE(moved) << console.text();
  EXPECT_EQ("", poller.shortPacket());
  EXPECT_EQ(packet, testing::readFile(memory / "00AB0001.PKT"));
  // How often the poller looked while the copy was under way depends on the scheduler; it is
  // reported, not asserted.
  ::testing::Test::RecordProperty("pollsDuringTheCopy", static_cast<int>(poller.pollsDuringTheCopy()));
}

}  // namespace
}  // namespace ferrow
