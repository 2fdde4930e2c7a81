// A copy onto a file system that really fills up: a 64 KiB tmpfs as the output directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/faults.h"
#include "platform/files.h"
#include "tests/support/recording_console.h"
#include "tests/support/scratch_dir.h"
#include "tests/transfer/scratch_mount.h"
#include "transfer/packet_move.h"

namespace ferrow {
namespace {

using testing::listDir;
using testing::patternBytes;
using testing::readFile;

// The packet is 256 KiB against a 64 KiB mount, four times what fits, so the copy runs out of
// space part way with no injected fault.
TEST(FullDiskTest, APacketLargerThanTheDiskKeepsItsSourceAndLeavesNothingBehind) {
  // No fixture does this here, so faults and cached directories left by an earlier test in the
  // process are cleared by hand.
  platform::faults::reset();
  platform::forgetCachedDirectories();
  testing::ScratchDir disk(testing::scratchParent());
  ASSERT_EQ(0, mkdir((disk / "in").c_str(), 0777));
  // Declared after `disk`, so it is destroyed before the directory that holds its mount point.
  const testing::ScratchMount small = testing::ScratchMount::tmpfs(disk / "in", "64k");
  if (!small.mounted()) GTEST_SKIP() << small.whyNot();
  const std::string packet = patternBytes(256 * 1024);
  testing::writeFile(disk / "00ab0001.pkt", packet);
  testing::RecordingConsole console;
  testing::InstalledConsole installed{console};

  // The directory was made as "in": the move reaches the mount only by matching names without
  // regard to case.
  EXPECT_FALSE(movePacket((disk / "IN/00AB0001.PKT").c_str(), (disk / "00AB0001.PKT").c_str()));

  EXPECT_EQ("   No space left on device\n\r\n", console.text());
  EXPECT_EQ(packet, readFile(disk / "00ab0001.pkt"));
  EXPECT_EQ("", listDir(disk / "in")) << "the partial copy must go, and with it the space it took";
}

}  // namespace
}  // namespace ferrow
