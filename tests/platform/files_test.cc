/*
 * Renames and removes real files in a scratch directory through DOS-style paths, then checks the
 * result, the DOS error left behind and what the disk holds. Most names are given in another case
 * than on disk, so the calls depend on the case-insensitive lookup. The fault switch, the cached
 * directories and the last error outlive a single call, so the fixture resets them before each
 * test. Refusals that the disk cannot easily produce are injected through the switch.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/faults.h"
#include "tests/support/scratch_dir.h"

namespace platform {
namespace {

namespace support = ferrow::testing;

// A packet 00ab0001.pkt beside an empty directory In.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    faults::reset();
    forgetCachedDirectories();
    setLastError(kNoError);
    ASSERT_EQ(mkdir((dir_ / "In").c_str(), 0777), 0);
    support::writeFile(dir_ / "00ab0001.pkt", packet_);
  }
  void TearDown() override { faults::reset(); }

  std::string dos(const std::string& relative) const { return dir_.path() + "\\" + relative; }

  // Compares the listing as well as the bytes, so a stray extra file or a changed spelling is
  // caught too. It does not look inside In; callers check that themselves.
  void expectPacketUnmoved() const {
    EXPECT_EQ(support::readFile(dir_ / "00ab0001.pkt"), packet_);
    EXPECT_EQ(support::listDir(dir_.path()), "00ab0001.pkt In");
  }

  support::ScratchDir dir_;
  const std::string packet_ = support::patternBytes(3000);
};

TEST_F(FilesTest, RenameMovesWithinOneFileSystem) {
  ASSERT_TRUE(renameFile(dos("00AB0001.PKT").c_str(), dos("IN\\00AB0001.PKT").c_str()));
  EXPECT_EQ(support::listDir(dir_.path()), "In");
  EXPECT_EQ(support::listDir(dir_ / "In"), "00AB0001.PKT");  // the spelling it was given
  EXPECT_EQ(support::readFile(dir_ / "In/00AB0001.PKT"), packet_);
}

TEST_F(FilesTest, RenameRefusesAnExistingDestinationUnderAnySpelling) {
  support::writeFile(dir_ / "In/00ab0001.pkt", "older");
  // A bare host rename would overwrite the older file for the first spelling and, where names are
  // case-sensitive, put a second file beside it for the other two.
  for (const char* spelling : {"00ab0001.pkt", "00AB0001.PKT", "00Ab0001.pKt"}) {
    SCOPED_TRACE(spelling);
    setLastError(kNoError);
    EXPECT_FALSE(renameFile(dos("00AB0001.PKT").c_str(), dos(std::string("IN\\") + spelling).c_str()));
    EXPECT_EQ(lastError(), kPermissionDenied);
    expectPacketUnmoved();
    EXPECT_EQ(support::listDir(dir_ / "In"), "00ab0001.pkt");
    EXPECT_EQ(support::readFile(dir_ / "In/00ab0001.pkt"), "older");
  }
}

// The copy that follows a 17 replaces the destination, so an existing one must not turn it into 5.
TEST_F(FilesTest, RenameToAnotherFileSystemIsNotSameDeviceEvenOntoAnExistingFile) {
  // Usually a memory file system, apart from the one holding the scratch directory; where it is
  // not, the test is skipped.
  support::ScratchDir other("/dev/shm");
  if (!support::onDifferentFileSystems(dir_.path(), other.path())) {
    GTEST_SKIP() << dir_.path() << " and " << other.path() << " are on one file system here";
  }
  // The round without a destination comes first, since the second round leaves a file there.
  for (const bool destinationExists : {false, true}) {
    SCOPED_TRACE(destinationExists ? "destination exists" : "no destination");
    if (destinationExists) support::writeFile(other / "00ab0001.pkt", "older");
    setLastError(kNoError);
    EXPECT_FALSE(renameFile(dos("00AB0001.PKT").c_str(), (other.path() + "\\00AB0001.PKT").c_str()));
    EXPECT_EQ(lastError(), kNotSameDevice);
    expectPacketUnmoved();
    EXPECT_EQ(support::listDir(other.path()), destinationExists ? "00ab0001.pkt" : "");
  }
}

TEST_F(FilesTest, RenameRefusesMissingNamesDrivesAndWildcards) {
  struct Refusal {
    std::string source;
    std::string destination;
    int error;
  };
  // The wildcard row would match the packet if it were expanded, so its refusal shows that a
  // rename takes the name literally.
  const std::vector<Refusal> cases = {
      {dos("00AB0002.PKT"), dos("IN\\00AB0002.PKT"), kNoSuchFile},  // no such source
      {dos("00AB0001.PKT"), dos("NODIR\\00AB0001.PKT"), kNoSuchFile},
      {dos("*.PKT"), dos("IN\\00AB0001.PKT"), kNoSuchFile},
      {dos("00AB0001.PKT"), "D:\\IN\\00AB0001.PKT", kInvalidDrive},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.source + " -> " + c.destination);
    setLastError(kNoError);
    EXPECT_FALSE(renameFile(c.source.c_str(), c.destination.c_str()));
    EXPECT_EQ(lastError(), c.error);
    expectPacketUnmoved();
    EXPECT_EQ(support::listDir(dir_ / "In"), "");
  }
}

TEST_F(FilesTest, InjectedRenameFaultFailsAsTheHostWouldAndIsSpentOnce) {
  struct Injection {
    int hostError;
    int dosError;
  };
  for (const Injection& c : {Injection{EACCES, kPermissionDenied}, Injection{EXDEV, kNotSameDevice}}) {
    SCOPED_TRACE(c.hostError);
    faults::failNth(FaultPoint::rename, 1, c.hostError);
    EXPECT_FALSE(renameFile(dos("00AB0001.PKT").c_str(), dos("IN\\00AB0001.PKT").c_str()));
    EXPECT_TRUE(faults::fired());
    EXPECT_EQ(lastError(), c.dosError);
    expectPacketUnmoved();
    // Also clears the fired flag, so the next round's check can only be met by its own injection.
    faults::reset();
  }
  // The same rename now succeeds, so the refusals above came from the switch and not from the
  // paths.
  EXPECT_TRUE(renameFile(dos("00AB0001.PKT").c_str(), dos("IN\\00AB0001.PKT").c_str()));
  EXPECT_EQ(support::listDir(dir_ / "In"), "00AB0001.PKT");
}

TEST_F(FilesTest, RemoveDeletesUnderAnySpelling) {
  ASSERT_TRUE(removeFile(dos("00AB0001.PKT").c_str()));
  EXPECT_EQ(support::listDir(dir_.path()), "In");

  // The name must not be found again through a cached listing made before the removal.
  EXPECT_FALSE(removeFile(dos("00AB0001.PKT").c_str()));
  EXPECT_EQ(lastError(), kNoSuchFile);
}

TEST_F(FilesTest, RemoveRefusalsLeaveTheFile) {
  // EBUSY has no DOS number of its own, so the test compares the host's text instead.
  faults::failNth(FaultPoint::remove, 1, EBUSY);
  EXPECT_FALSE(removeFile(dos("00AB0001.PKT").c_str()));
  EXPECT_STREQ(errorText(lastError()), "Device or resource busy\n");

  // The injected failure was spent on the first call, so this refusal is a real one; clearing the
  // error shows that it sets its own.
  setLastError(kNoError);
  EXPECT_FALSE(removeFile(dos("IN").c_str()));  // a directory is no file
  EXPECT_EQ(lastError(), kPermissionDenied);
  expectPacketUnmoved();
}

}  // namespace
}  // namespace platform
