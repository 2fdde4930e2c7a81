// Moving one packet against real files: one file system (/tmp), and two (/tmp to /dev/shm).
#include "transfer/packet_move.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/faults.h"
#include "platform/files.h"
#include "tests/support/recording_console.h"
#include "tests/support/scratch_dir.h"

namespace ferrow {
namespace {

using platform::FaultPoint;
using testing::fileExists;
using testing::listDir;
using testing::patternBytes;
using testing::readFile;
using testing::ScratchDir;
using testing::writeFile;

ino_t inodeOf(const std::string& path) {
  struct stat s {};
  return stat(path.c_str(), &s) == 0 ? s.st_ino : 0;
}

class PacketMoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::faults::reset();
    platform::forgetCachedDirectories();
  }
  void TearDown() override { platform::faults::reset(); }

  // Skips, visibly, where the machine has no second file system.
  bool haveTwoFileSystems() const {
    return testing::onDifferentFileSystems(disk.path(), memory.path());
  }

  ScratchDir disk{"/tmp"};
  ScratchDir memory{"/dev/shm"};
  testing::RecordingConsole console;
  testing::InstalledConsole installed{console};
};

TEST_F(PacketMoveTest, SameFileSystemRenamesInPlace) {
  const std::string source = disk / "out/00AB0001.PKT";
  ASSERT_EQ(0, mkdir((disk / "out").c_str(), 0777));
  ASSERT_EQ(0, mkdir((disk / "in").c_str(), 0777));
  writeFile(source, patternBytes(3000));
  const ino_t inode = inodeOf(source);

  EXPECT_TRUE(movePacket((disk / "IN/00AB0001.PKT").c_str(), source.c_str()));

  EXPECT_FALSE(fileExists(source));
  EXPECT_EQ(patternBytes(3000), readFile(disk / "in/00AB0001.PKT"));
  EXPECT_EQ(inode, inodeOf(disk / "in/00AB0001.PKT")) << "a rename keeps the inode; a copy would not";
  EXPECT_EQ("", console.text());
}

TEST_F(PacketMoveTest, SameFileSystemNeverReplacesAnExistingDestination) {
  writeFile(disk / "a.pkt", "new");
  writeFile(disk / "dest.pkt", "old");  // the destination exists under another spelling

  EXPECT_FALSE(movePacket((disk / "DEST.PKT").c_str(), (disk / "A.PKT").c_str()));

  EXPECT_EQ("   Permission denied\n\r\n", console.text());
  EXPECT_EQ("new", readFile(disk / "a.pkt"));
  EXPECT_EQ("old", readFile(disk / "dest.pkt"));
  EXPECT_EQ("a.pkt dest.pkt", listDir(disk.path()));
}

TEST_F(PacketMoveTest, MissingSourceOrDirectoryIsReportedAndNothingIsLost) {
  writeFile(disk / "a.pkt", "packet");
  struct Case {
    std::string destination, source;
  };
  const Case cases[] = {
      {disk / "B.PKT", disk / "MISSING.PKT"},          // missing source
      {disk / "NODIR/A.PKT", disk / "A.PKT"},          // missing output directory, same drive
      {memory / "NODIR/A.PKT", disk / "A.PKT"},        // missing output directory, other drive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination + " <= " + c.source);
    console = testing::RecordingConsole();
    EXPECT_FALSE(movePacket(c.destination.c_str(), c.source.c_str()));
    EXPECT_EQ("   No such file or directory\n\r\n", console.text());
    EXPECT_EQ("packet", readFile(disk / "a.pkt"));
  }
  EXPECT_EQ("a.pkt", listDir(disk.path()));
  EXPECT_EQ("", listDir(memory.path()));
}

TEST_F(PacketMoveTest, AcrossFileSystemsCopiesEverySizeByteForByte) {
  if (!haveTwoFileSystems()) GTEST_SKIP() << "/tmp and /dev/shm are one file system here";
  for (std::size_t size : {0u, 1u, 1023u, 1024u, 1025u, 2048u, 5000u}) {
    SCOPED_TRACE(size);
    const std::string bytes = patternBytes(size, static_cast<unsigned>(size));
    writeFile(disk / "p.pkt", bytes);
    EXPECT_TRUE(movePacket((memory / "P.PKT").c_str(), (disk / "P.PKT").c_str()));
    EXPECT_FALSE(fileExists(disk / "p.pkt"));
    bool exists = false;
    EXPECT_EQ(bytes, readFile(memory / "P.PKT", &exists));
    EXPECT_TRUE(exists);
    EXPECT_EQ("", console.text());
    ASSERT_EQ(0, unlink((memory / "P.PKT").c_str()));
  }
}

TEST_F(PacketMoveTest, AcrossFileSystemsReplacesAnExistingDestination) {
  if (!haveTwoFileSystems()) GTEST_SKIP() << "/tmp and /dev/shm are one file system here";
  writeFile(disk / "a.pkt", "fresh packet");
  writeFile(memory / "a.pkt", patternBytes(4000));  // longer, so a copy that only overwrote shows

  EXPECT_TRUE(movePacket((memory / "A.PKT").c_str(), (disk / "A.PKT").c_str()));

  EXPECT_EQ("fresh packet", readFile(memory / "a.pkt"));
  EXPECT_EQ("a.pkt", listDir(memory.path())) << "emptied in place, not a second spelling";
  EXPECT_FALSE(fileExists(disk / "a.pkt"));
}

// Every failure of the copy leaves the source whole and no destination behind, and prints the
// line for the failure that caused it.
TEST_F(PacketMoveTest, AcrossFileSystemsAFailedCopyKeepsTheSourceAndLeavesNoDestination) {
  if (!haveTwoFileSystems()) GTEST_SKIP() << "/tmp and /dev/shm are one file system here";
  struct Case {
    const char* what;
    FaultPoint point;
    unsigned nth;
    int hostError;
    const char* line;
  };
  const Case cases[] = {
      {"disk full on the first write", FaultPoint::write, 1, ENOSPC,
       "   No space left on device\n\r\n"},
      {"disk full on a later write", FaultPoint::write, 3, ENOSPC,
       "   No space left on device\n\r\n"},
      {"read error", FaultPoint::read, 2, EIO, "   Input/output error\n\r\n"},
      {"disk full only on the last flush", FaultPoint::flush, 1, ENOSPC,
       "   No space left on device\n\r\n"},
      {"failure on close", FaultPoint::close, 2, EIO, "   Input/output error\n\r\n"},
      {"destination cannot be created", FaultPoint::open, 2, EACCES, "   Permission denied\n\r\n"},
      {"the copy cannot be made durable", FaultPoint::sync, 1, EIO, "   Input/output error\n\r\n"},
      {"the copy cannot take its name", FaultPoint::rename, 2, EIO, "   Input/output error\n\r\n"},
  };
  const std::string bytes = patternBytes(5000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::faults::reset();
    console = testing::RecordingConsole();
    writeFile(disk / "a.pkt", bytes);
    platform::faults::failNth(c.point, c.nth, c.hostError);

    EXPECT_FALSE(movePacket((memory / "A.PKT").c_str(), (disk / "A.PKT").c_str()));

    EXPECT_TRUE(platform::faults::fired());
    EXPECT_EQ(c.line, console.text());
    EXPECT_EQ(bytes, readFile(disk / "a.pkt"));
    EXPECT_EQ("", listDir(memory.path()));
  }
}

// Until the directory is synced a power cut can undo the rename, so the source must stay.
TEST_F(PacketMoveTest, AFailedDirectorySyncKeepsTheSourceBesideTheDeliveredCopy) {
  if (!haveTwoFileSystems()) GTEST_SKIP() << "/tmp and /dev/shm are one file system here";
  writeFile(disk / "a.pkt", "packet");
  platform::faults::failNth(FaultPoint::syncDirectory, 1, EIO);

  EXPECT_FALSE(movePacket((memory / "A.PKT").c_str(), (disk / "A.PKT").c_str()));

  EXPECT_EQ("   Input/output error\n\r\n", console.text());
  EXPECT_EQ("packet", readFile(disk / "a.pkt"));
  EXPECT_EQ("packet", readFile(memory / "A.PKT"));
  EXPECT_EQ("A.PKT", listDir(memory.path()));
}

TEST_F(PacketMoveTest, AGoodCopyWhoseSourceWillNotGoCountsAsDelivered) {
  if (!haveTwoFileSystems()) GTEST_SKIP() << "/tmp and /dev/shm are one file system here";
  writeFile(disk / "a.pkt", "packet");
  platform::faults::failNth(FaultPoint::remove, 1, EACCES);

  EXPECT_TRUE(movePacket((memory / "A.PKT").c_str(), (disk / "A.PKT").c_str()));

  EXPECT_EQ("", console.text());
  EXPECT_EQ("packet", readFile(memory / "A.PKT"));
  EXPECT_EQ("packet", readFile(disk / "a.pkt"));
}

}  // namespace
}  // namespace ferrow
