#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/binary_stream.h"
#include "platform/faults.h"
#include "platform/posix/host_path.h"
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
  support::ScratchDir other("/dev/shm");
  if (!support::onDifferentFileSystems(dir_.path(), other.path())) {
    GTEST_SKIP() << dir_.path() << " and " << other.path() << " are on one file system here";
  }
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

// The rename of a new name leaves the device check to the kernel; a refusal must still come out as
// the checks before it would have said, here for a source that went after its lookup.
TEST_F(FilesTest, RenameOfASourceGoneBehindTheProgramsBackIsNoSuchFile) {
  std::string hostPath;
  bool exists = false;
  ASSERT_TRUE(resolveHostPath(dos("00AB0001.PKT").c_str(), hostPath, &exists));
  ASSERT_TRUE(exists);  // cached
  ASSERT_EQ(unlink((dir_ / "00ab0001.pkt").c_str()), 0);

  EXPECT_FALSE(renameFile(dos("00AB0001.PKT").c_str(), dos("IN\\00AB0001.PKT").c_str()));
  EXPECT_EQ(lastError(), kNoSuchFile);
  EXPECT_EQ(support::listDir(dir_ / "In"), "");
}

// A packet that is itself a mount point, a file of another file system bound onto its name: the
// kernel refuses to rename it as busy, but it lies on another device, so the copy must take it.
TEST_F(FilesTest, RenameOfASourceBoundFromAnotherFileSystemIsNotSameDevice) {
  support::ScratchDir other("/dev/shm");
  if (!support::onDifferentFileSystems(dir_.path(), other.path())) {
    GTEST_SKIP() << dir_.path() << " and " << other.path() << " are on one file system here";
  }
  support::writeFile(other / "bound.pkt", "bound");
  if (mount((other / "bound.pkt").c_str(), (dir_ / "00ab0001.pkt").c_str(), nullptr, MS_BIND,
            nullptr) != 0) {
    GTEST_SKIP() << "cannot bind-mount a file here (needs root): " << std::strerror(errno);
  }
  EXPECT_FALSE(renameFile(dos("00AB0001.PKT").c_str(), dos("IN\\00AB0001.PKT").c_str()));
  EXPECT_EQ(lastError(), kNotSameDevice);
  EXPECT_EQ(umount2((dir_ / "00ab0001.pkt").c_str(), MNT_DETACH), 0);
  expectPacketUnmoved();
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
    faults::reset();
  }
  EXPECT_TRUE(renameFile(dos("00AB0001.PKT").c_str(), dos("IN\\00AB0001.PKT").c_str()));
  EXPECT_EQ(support::listDir(dir_ / "In"), "00AB0001.PKT");
}

TEST_F(FilesTest, RemoveDeletesUnderAnySpelling) {
  ASSERT_TRUE(removeFile(dos("00AB0001.PKT").c_str()));
  EXPECT_EQ(support::listDir(dir_.path()), "In");

  EXPECT_FALSE(removeFile(dos("00AB0001.PKT").c_str()));
  EXPECT_EQ(lastError(), kNoSuchFile);
}

TEST_F(FilesTest, RemoveRefusalsLeaveTheFile) {
  faults::failNth(FaultPoint::remove, 1, EBUSY);
  EXPECT_FALSE(removeFile(dos("00AB0001.PKT").c_str()));
  EXPECT_STREQ(errorText(lastError()), "Device or resource busy\n");

  setLastError(kNoError);
  EXPECT_FALSE(removeFile(dos("IN").c_str()));  // a directory is no file
  EXPECT_EQ(lastError(), kPermissionDenied);
  expectPacketUnmoved();
}

TEST_F(FilesTest, SameFileTellsOneFileFromTwo) {
  ASSERT_EQ(link((dir_ / "00ab0001.pkt").c_str(), (dir_ / "In/linked.pkt").c_str()), 0);
  ASSERT_EQ(symlink(".", (dir_ / "Here").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (dir_ / "In/dangling.pkt").c_str()), 0);
  support::writeFile(dir_ / "In/other.pkt", packet_);  // equal bytes, another file
  struct Case {
    std::string b;
    bool same;
  };
  const std::vector<Case> cases = {
      {dos("00ab0001.pkt"), true},          // the same name under another spelling
      {dos("IN\\LINKED.PKT"), true},        // a hard link
      {dos("HERE\\00AB0001.PKT"), true},    // through a symlinked directory
      {dos("IN\\OTHER.PKT"), false},
      {dos("IN\\00AB0001.PKT"), false},     // names nothing
      {dos("NODIR\\00AB0001.PKT"), false},  // names nothing either
      {dos("IN\\DANGLING.PKT"), false},     // a link to nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.b);
    setLastError(kNotSameDevice);
    bool same = !c.same;
    EXPECT_TRUE(sameFile(dos("00AB0001.PKT").c_str(), c.b.c_str(), same));
    EXPECT_EQ(same, c.same);
    EXPECT_EQ(lastError(), kNotSameDevice) << "a call that succeeds sets no error";
  }

  bool same = true;
  EXPECT_FALSE(sameFile(dos("00AB0001.PKT").c_str(), "D:\\IN\\00AB0001.PKT", same));
  EXPECT_EQ(lastError(), kInvalidDrive);
  faults::failNth(FaultPoint::identify, 1, EIO);
  EXPECT_FALSE(sameFile(dos("00AB0001.PKT").c_str(), dos("00AB0001.PKT").c_str(), same));
  EXPECT_FALSE(same);
  EXPECT_STREQ(errorText(lastError()), "Input/output error\n");
}

// A finished copy in its temporary file, beside `destination`.
TemporaryName writeTemporary(const std::string& destination, const std::string& bytes) {
  TemporaryName temporary;
  BinaryStream out;
  EXPECT_TRUE(out.openForWritingNew(destination.c_str(), temporary));
  out.write(bytes.data(), bytes.size());
  EXPECT_TRUE(out.close());
  return temporary;
}

TEST_F(FilesTest, ReplaceWithTemporaryTakesTheNameUnderTheSpellingItHas) {
  support::writeFile(dir_ / "In/00ab0001.pkt", "an older and longer packet");
  struct Case {
    const char* destination;
    const char* listing;  // of In afterwards
  };
  for (const Case& c : {Case{"IN\\00AB0001.PKT", "00ab0001.pkt"},  // replaced, no second spelling
                        Case{"IN\\00AB0002.PKT", "00AB0002.PKT 00ab0001.pkt"}}) {
    SCOPED_TRACE(c.destination);
    std::string hostPath;
    bool exists = false;
    ASSERT_TRUE(resolveHostPath(dos(c.destination).c_str(), hostPath, &exists));  // caches In
    const TemporaryName temporary = writeTemporary(dos(c.destination), "copy");

    ASSERT_TRUE(replaceWithTemporary(temporary, dos(c.destination).c_str()));

    EXPECT_EQ(support::listDir(dir_ / "In"), c.listing);
    EXPECT_EQ(support::readFile(hostPath), "copy");
    // The cache knows the new name and has forgotten the temporary one.
    ASSERT_TRUE(resolveHostPath(dos(c.destination).c_str(), hostPath, &exists));
    EXPECT_TRUE(exists);
    ASSERT_TRUE(resolveHostPath(temporary.hostPath, hostPath, &exists));
    EXPECT_FALSE(exists);
  }
}

TEST_F(FilesTest, RefusedReplaceAndRemoveLeaveTheTemporaryFile) {
  const TemporaryName temporary = writeTemporary(dos("IN\\00AB0001.PKT"), "copy");
  faults::failNth(FaultPoint::rename, 1, EIO);
  EXPECT_FALSE(replaceWithTemporary(temporary, dos("IN\\00AB0001.PKT").c_str()));
  EXPECT_STREQ(errorText(lastError()), "Input/output error\n");
  EXPECT_FALSE(replaceWithTemporary(temporary, dos("NODIR\\00AB0001.PKT").c_str()));
  EXPECT_EQ(lastError(), kNoSuchFile);
  faults::failNth(FaultPoint::remove, 1, EBUSY);
  EXPECT_FALSE(removeTemporary(temporary));
  EXPECT_EQ(support::readFile(temporary.hostPath), "copy");

  ASSERT_TRUE(removeTemporary(temporary));
  EXPECT_FALSE(support::fileExists(temporary.hostPath));
  EXPECT_FALSE(removeTemporary(temporary));
  EXPECT_EQ(lastError(), kNoSuchFile);
}

TEST_F(FilesTest, SyncDirectoryOfNeedsOnlyTheDirectory) {
  EXPECT_TRUE(syncDirectoryOf(dos("IN\\NOT-YET.PKT").c_str()));
  EXPECT_TRUE(syncDirectoryOf(dos("00AB0001.PKT").c_str()));
  EXPECT_FALSE(syncDirectoryOf(dos("NODIR\\00AB0001.PKT").c_str()));
  EXPECT_EQ(lastError(), kNoSuchFile);
  faults::failNth(FaultPoint::syncDirectory, 1, EIO);
  EXPECT_FALSE(syncDirectoryOf(dos("IN\\00AB0001.PKT").c_str()));
  EXPECT_STREQ(errorText(lastError()), "Input/output error\n");
}

}  // namespace
}  // namespace platform
