#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "platform/binary_stream.h"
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
    EXPECT_FALSE(
        renameFile(dos("00AB0001.PKT").c_str(), dos(std::string("IN\\") + spelling).c_str()));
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
    EXPECT_FALSE(
        renameFile(dos("00AB0001.PKT").c_str(), (other.path() + "\\00AB0001.PKT").c_str()));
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

// A source found once and then removed behind the program's back is simply not there any more.
TEST_F(FilesTest, RenameOfASourceGoneBehindTheProgramsBackIsNoSuchFile) {
  bool exists = false;
  ASSERT_TRUE(fileExists(dos("00AB0001.PKT").c_str(), exists));
  ASSERT_TRUE(exists);  // its directory is held and read now
  ASSERT_EQ(unlink((dir_ / "00ab0001.pkt").c_str()), 0);

  EXPECT_FALSE(renameFile(dos("00AB0001.PKT").c_str(), dos("IN\\00AB0001.PKT").c_str()));
  EXPECT_EQ(lastError(), kNoSuchFile);
  EXPECT_EQ(support::listDir(dir_ / "In"), "");
}

// A packet that is itself a mount point, a file of another file system bound onto its name: the
// kernel refuses to rename it as busy, and it could not be deleted after a copy either, so it is
// refused as the rename answers and stays where it is.
TEST_F(FilesTest, RenameOfASourceBoundFromAnotherFileSystemIsRefusedAsBusy) {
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
  EXPECT_EQ(lastError(), kBusy);
  EXPECT_EQ(umount2((dir_ / "00ab0001.pkt").c_str(), MNT_DETACH), 0);
  expectPacketUnmoved();
}

// Inside an overlay whose lower layer lies on another file system, a packet from that layer shows
// the lower layer's device, yet a rename within the overlay works: the rename decides, not the
// device numbers.
TEST_F(FilesTest, ARenameInsideAnOverlayIsMadeWhateverTheDevicesSay) {
  support::ScratchDir lower("/dev/shm");
  if (!support::onDifferentFileSystems(dir_.path(), lower.path())) {
    GTEST_SKIP() << dir_.path() << " and " << lower.path() << " are on one file system here";
  }
  ASSERT_EQ(0, mkdir((lower / "in").c_str(), 0777));
  support::writeFile(lower / "00ab0002.pkt", "lower packet");
  for (const char* sub : {"upper", "work", "merged"}) ASSERT_EQ(0, mkdir((dir_ / sub).c_str(), 0777));
  const std::string options = "lowerdir=" + lower.path() + ",upperdir=" + (dir_ / "upper") +
                              ",workdir=" + (dir_ / "work");
  if (mount("overlay", (dir_ / "merged").c_str(), "overlay", 0, options.c_str()) != 0) {
    GTEST_SKIP() << "cannot mount an overlay here (needs root): " << std::strerror(errno);
  }
  struct stat packet {};
  struct stat in {};
  const bool statted = stat((dir_ / "merged/00ab0002.pkt").c_str(), &packet) == 0 &&
                       stat((dir_ / "merged/in").c_str(), &in) == 0;
  const bool moved = renameFile(dos("merged\\00AB0002.PKT").c_str(),
                                dos("merged\\IN\\00AB0002.PKT").c_str());
  const int error = lastError();
  const std::string arrived = support::readFile(dir_ / "merged/in/00AB0002.PKT");
  forgetCachedDirectories();  // the held directories must not keep the overlay busy
  EXPECT_EQ(0, umount2((dir_ / "merged").c_str(), MNT_DETACH));
  ASSERT_TRUE(statted);
  if (packet.st_dev == in.st_dev) {
    GTEST_SKIP() << "this kernel's overlay shows one device for both: nothing to tell apart";
  }
  EXPECT_TRUE(moved) << errorText(error);
  EXPECT_EQ("lower packet", arrived);
}

TEST_F(FilesTest, InjectedRenameFaultFailsAsTheHostWouldAndIsSpentOnce) {
  struct Injection {
    int hostError;
    int dosError;
  };
  for (const Injection& c :
       {Injection{EACCES, kPermissionDenied}, Injection{EXDEV, kNotSameDevice}}) {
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

// A packet is deleted only as the source of a copy, by the name it was read under, whatever
// spelling found it; a refused delete leaves it and names the refusal.
TEST_F(FilesTest, ARefusedDeleteLeavesThePacketAndAnAcceptedOneTakesItUnderAnySpelling) {
  BinaryStream in;
  ASSERT_TRUE(in.openForReading(dos("00AB0001.PKT").c_str()));
  faults::failNth(FaultPoint::unlink, 1, EBUSY);
  EXPECT_FALSE(in.removeOpenedFile());
  EXPECT_TRUE(faults::fired());
  EXPECT_STREQ(errorText(lastError()), "Device or resource busy\n");
  expectPacketUnmoved();

  EXPECT_TRUE(in.removeOpenedFile());
  EXPECT_EQ(support::listDir(dir_.path()), "In");
}

// The entry appears after the program looked for the name and before it renames, under the exact
// spelling: only the rename's own refusal to replace stands between it and the packet.
TEST_F(FilesTest, RenameNeverReplacesANameThatAppearsJustBeforeIt) {
  const std::string late = dir_ / "In/00AB0001.PKT";
  faults::beforeNth(FaultPoint::rename, 1, [late] { support::writeFile(late, "newer"); });

  EXPECT_FALSE(renameFile(dos("00AB0001.PKT").c_str(), dos("IN\\00AB0001.PKT").c_str()));
  EXPECT_EQ(lastError(), kPermissionDenied);
  expectPacketUnmoved();
  EXPECT_EQ(support::readFile(late), "newer");
}

// File systems without a no-replace rename answer EINVAL, kernels without renameat2 ENOSYS: a hard
// link then refuses an existing name, and the old name goes only once the new one holds the file.
TEST_F(FilesTest, WithoutANoReplaceRenameALinkMovesAndIsUndoneWhenTheOldNameWillNotGo) {
  for (const int noRenameAt2 : {EINVAL, ENOSYS}) {
    SCOPED_TRACE(std::strerror(noRenameAt2));
    faults::reset();
    forgetCachedDirectories();
    faults::failAll(FaultPoint::rename, noRenameAt2);  // a link that works leaves no rename
    faults::failNth(FaultPoint::unlink, 1, EIO);
    EXPECT_FALSE(renameFile(dos("00AB0001.PKT").c_str(), dos("IN\\00AB0001.PKT").c_str()));
    EXPECT_STREQ(errorText(lastError()), "Input/output error\n");  // the cause, not the undo
    expectPacketUnmoved();
    EXPECT_EQ(support::listDir(dir_ / "In"), "");  // the link was taken back

    support::writeFile(dir_ / "In/00AB0001.PKT", "newer");  // behind the program's back
    EXPECT_FALSE(renameFile(dos("00AB0001.PKT").c_str(), dos("IN\\00AB0001.PKT").c_str()));
    EXPECT_EQ(lastError(), kPermissionDenied);
    EXPECT_EQ(support::readFile(dir_ / "In/00AB0001.PKT"), "newer");
    ASSERT_EQ(unlink((dir_ / "In/00AB0001.PKT").c_str()), 0);

    EXPECT_TRUE(renameFile(dos("00AB0001.PKT").c_str(), dos("IN\\00AB0001.PKT").c_str()))
        << errorText(lastError());
    EXPECT_EQ(support::listDir(dir_.path()), "In");
    EXPECT_EQ(support::readFile(dir_ / "In/00AB0001.PKT"), packet_);
    // Back where it was, for the next kernel's turn.
    ASSERT_EQ(rename((dir_ / "In/00AB0001.PKT").c_str(), (dir_ / "00ab0001.pkt").c_str()), 0);
  }
}

// A crash between the link and the unlink leaves the packet under both names: a duplicate, never
// a loss.
TEST_F(FilesTest, AKillBetweenTheLinkAndTheUnlinkLeavesThePacketUnderBothNames) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    faults::failAll(FaultPoint::rename, EINVAL);
    faults::beforeNth(FaultPoint::unlink, 1, [] { raise(SIGKILL); });
    renameFile(dos("00AB0001.PKT").c_str(), dos("IN\\00AB0001.PKT").c_str());
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(support::readFile(dir_ / "00ab0001.pkt"), packet_);
  EXPECT_EQ(support::readFile(dir_ / "In/00AB0001.PKT"), packet_);
}

// Neither a no-replace rename nor hard links (a FAT-like file system): a plain rename, guarded by
// a check of the name just before it.
TEST_F(FilesTest, WithoutNoReplaceRenameOrLinksAGuardedRenameStillMovesAndNeverReplaces) {
  // The name appears after the look under every spelling, before the guard's own look.
  const std::string late = dir_ / "In/00AB0001.PKT";
  faults::failNth(FaultPoint::rename, 1, EINVAL);
  faults::failAll(FaultPoint::link, EPERM);
  faults::beforeNth(FaultPoint::link, 1, [late] { support::writeFile(late, "newer"); });
  EXPECT_FALSE(renameFile(dos("00AB0001.PKT").c_str(), dos("IN\\00AB0001.PKT").c_str()));
  EXPECT_EQ(lastError(), kPermissionDenied);
  EXPECT_EQ(support::readFile(late), "newer");
  expectPacketUnmoved();
  ASSERT_EQ(unlink(late.c_str()), 0);

  faults::failNth(FaultPoint::rename, 1, EINVAL);
  EXPECT_TRUE(renameFile(dos("00AB0001.PKT").c_str(), dos("IN\\00AB0001.PKT").c_str()))
      << errorText(lastError());
  EXPECT_EQ(support::readFile(late), packet_);
}

// Only regular files are packets, whatever the last component is; links on the way are fine.
TEST_F(FilesTest, RenameRefusesEverythingButARegularFileAndTouchesNothing) {
  ASSERT_EQ(mkdir((dir_ / "d.pkt").c_str(), 0777), 0);
  ASSERT_EQ(mkfifo((dir_ / "f.pkt").c_str(), 0666), 0);
  ASSERT_EQ(symlink("00ab0001.pkt", (dir_ / "l.pkt").c_str()), 0);
  ASSERT_EQ(symlink("missing", (dir_ / "m.pkt").c_str()), 0);
  for (const char* name : {"D.PKT", "F.PKT", "L.PKT", "M.PKT"}) {
    SCOPED_TRACE(name);
    setLastError(kNoError);
    EXPECT_FALSE(renameFile(dos(name).c_str(), (dos("IN\\") + name).c_str()));
    EXPECT_EQ(lastError(), kNotRegularFile);
    EXPECT_EQ(support::listDir(dir_ / "In"), "");
  }
  EXPECT_STREQ(errorText(kNotRegularFile), "Not a regular file\n");
  ASSERT_EQ(symlink(dir_.path().c_str(), (dir_ / "via").c_str()), 0);
  EXPECT_TRUE(renameFile(dos("via\\00ab0001.pkt").c_str(), dos("IN\\00AB0001.PKT").c_str()));
}

// "\NAME" lies in the root directory, not in the working directory.
TEST_F(FilesTest, ANameAfterALoneSeparatorIsLookedUpInTheRoot) {
  const std::string here = dir_.path();
  ASSERT_EQ(chdir(here.c_str()), 0);
  bool exists = false;
  ASSERT_TRUE(fileExists("\\TMP", exists));
  EXPECT_TRUE(exists);
  ASSERT_TRUE(fileExists("\\00AB0001.PKT", exists));
  EXPECT_FALSE(exists);
  ASSERT_EQ(chdir("/"), 0);
}

TEST_F(FilesTest, CheckOutputDirectorySaysWhatIsWrongWithIt) {
  EXPECT_TRUE(checkOutputDirectory(dos("IN").c_str()));
  EXPECT_TRUE(checkOutputDirectory((dos("IN") + "\\").c_str()));
  EXPECT_FALSE(checkOutputDirectory(dos("00AB0001.PKT").c_str()));
  EXPECT_EQ(lastError(), kNotADirectory);
  EXPECT_FALSE(checkOutputDirectory(dos("NONE").c_str()));
  EXPECT_EQ(lastError(), kNoSuchFile);
  EXPECT_FALSE(checkOutputDirectory(dos("NONE\\DEEPER").c_str()));
  EXPECT_EQ(lastError(), kNoSuchFile);
}

}  // namespace
}  // namespace platform
