// Moving one packet against real files: within one file system, and across two (below the
// scratch directories' two parents).
#include "transfer/packet_move.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/faults.h"
#include "platform/files.h"
#include "tests/support/child_run.h"
#include "tests/support/recording_console.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/second_file_system.h"
#include "tests/support/unprivileged.h"
#include "tests/transfer/scratch_mount.h"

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

  ScratchDir disk{testing::scratchParent()};
  ScratchDir memory{testing::secondScratchParent()};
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
  EXPECT_EQ("", console.text());
  const std::string whyNot = testing::whyInodeNumbersDoNotFollowAFile(disk.path());
  if (!whyNot.empty()) GTEST_SKIP() << "the packet moved, but whether by rename: " << whyNot;
  EXPECT_EQ(inode, inodeOf(disk / "in/00AB0001.PKT"))
      << "a rename keeps the inode; a copy would not";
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
      {disk / "B.PKT", disk / "MISSING.PKT"},    // missing source
      {disk / "NODIR/A.PKT", disk / "A.PKT"},    // missing output directory, same drive
      {memory / "NODIR/A.PKT", disk / "A.PKT"},  // missing output directory, other drive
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
  FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(disk.path(), memory.path());
  for (std::size_t size : {0u, 1u, 1023u, 1024u, 1025u, 2048u, 5000u, 300000u}) {
    SCOPED_TRACE(size);
    platform::forgetCachedDirectories();  // each its own run: the source appears between them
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

// A packet already in the output may be one the processor has not taken yet: never replaced,
// under any spelling, on either path.
TEST_F(PacketMoveTest, NeitherPathReplacesAnExistingDestination) {
  for (const bool across : {false, true}) {
    SCOPED_TRACE(across ? "across file systems" : "one file system");
    // The half within one file system has run; the half across needs a second one.
    if (across) FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(disk.path(), memory.path());
    platform::forgetCachedDirectories();
    const ScratchDir& output = across ? memory : disk;
    ASSERT_EQ(0, mkdir((output / "out").c_str(), 0777));
    writeFile(disk / "a.pkt", "fresh packet");
    writeFile(output / "out/a.pkt", "older packet");
    console = testing::RecordingConsole();

    EXPECT_FALSE(movePacket((output / "out/A.PKT").c_str(), (disk / "A.PKT").c_str()));

    EXPECT_EQ("   Permission denied\n\r\n", console.text());
    EXPECT_EQ("older packet", readFile(output / "out/a.pkt"));
    EXPECT_EQ("a.pkt", listDir(output / "out")) << "no second spelling, no temporary";
    EXPECT_EQ("fresh packet", readFile(disk / "a.pkt"));
  }
}

// Two packets of one run with one name, from two directories or as case twins: the first arrives,
// the second is refused and kept, never put over the first.
TEST_F(PacketMoveTest, TwinsOfOneRunDeliverTheFirstAndKeepTheSecond) {
  struct Twins {
    const char* first;
    const char* second;
  };
  for (const bool across : {false, true}) {
    // The half within one file system has run; the half across needs a second one.
    if (across) FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(disk.path(), memory.path());
    for (const Twins& twins : {Twins{"d1/p.pkt", "d2/p.pkt"}, Twins{"d1/a.pkt", "d1/A.PKT"}}) {
      SCOPED_TRACE(::testing::Message()
                   << (across ? "across: " : "within: ") << twins.first << " and " << twins.second);
      platform::forgetCachedDirectories();
      ScratchDir source{testing::scratchParent()};
      const ScratchDir& fs = across ? memory : disk;
      ScratchDir output{across ? testing::secondScratchParent() : testing::scratchParent()};
      (void)fs;
      ASSERT_EQ(0, mkdir((source / "d1").c_str(), 0777));
      ASSERT_EQ(0, mkdir((source / "d2").c_str(), 0777));
      writeFile(source / twins.first, "first");
      writeFile(source / twins.second, "second");
      const std::string destination = output / "P.PKT";
      console = testing::RecordingConsole();

      EXPECT_TRUE(movePacket(destination.c_str(), (source / twins.first).c_str()));
      EXPECT_FALSE(movePacket(destination.c_str(), (source / twins.second).c_str()));

      EXPECT_EQ("   Permission denied\n\r\n", console.text());
      EXPECT_EQ("first", readFile(output / "P.PKT"));
      EXPECT_EQ("P.PKT", listDir(output.path()));
      EXPECT_EQ("second", readFile(source / twins.second));
    }
  }
}

// Only regular files are packets: anything else named as one is refused on both paths, before it
// is opened, and stays where it is.
TEST_F(PacketMoveTest, EverythingButARegularFileIsRefusedOnBothPaths) {
  struct Special {
    const char* name;
    bool (*make)(const std::string& path);
  };
  const Special specials[] = {
      {"dir.pkt", [](const std::string& p) { return mkdir(p.c_str(), 0777) == 0; }},
      {"fifo.pkt", [](const std::string& p) { return mkfifo(p.c_str(), 0666) == 0; }},
      {"zero.pkt",
       [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0; }},
      {"sock.pkt",
       [](const std::string& p) {
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         if (p.size() >= sizeof address.sun_path) return false;
         std::strcpy(address.sun_path, p.c_str());
         const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         close(fd);
         return bound;
       }},
      {"tofile.pkt", [](const std::string& p) { return symlink("real.pkt", p.c_str()) == 0; }},
      {"dangling.pkt", [](const std::string& p) { return symlink("missing.pkt", p.c_str()) == 0; }},
      {"todir.pkt", [](const std::string& p) { return symlink(".", p.c_str()) == 0; }},
      {"loop.pkt", [](const std::string& p) { return symlink("loop.pkt", p.c_str()) == 0; }},
  };
  writeFile(disk / "real.pkt", "real");
  std::string cannotHold;  // the kinds of file this file system cannot make, and why
  for (const bool across : {false, true}) {
    // The half within one file system has run; the half across needs a second one.
    if (across) FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(disk.path(), memory.path());
    for (const Special& special : specials) {
      SCOPED_TRACE(::testing::Message() << (across ? "across: " : "within: ") << special.name);
      platform::forgetCachedDirectories();
      ScratchDir output{across ? testing::secondScratchParent() : testing::scratchParent()};
      const std::string path = disk / special.name;
      struct stat before {};
      if (lstat(path.c_str(), &before) != 0) {
        if (!special.make(path)) {
          if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
            if (!across)
              cannotHold += std::string(" ") + special.name + " (" + strerror(errno) + ")";
          } else {
            ADD_FAILURE() << "cannot make " << path << ": " << std::strerror(errno);
          }
          continue;
        }
        ASSERT_EQ(0, lstat(path.c_str(), &before));
      }
      console = testing::RecordingConsole();
      std::string name = special.name;
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

      EXPECT_FALSE(movePacket((output / name).c_str(), path.c_str()));

      EXPECT_EQ("   Not a regular file\n\r\n", console.text());
      EXPECT_EQ("", listDir(output.path()));
      struct stat after {};
      ASSERT_EQ(0, lstat(path.c_str(), &after));
      EXPECT_EQ(before.st_ino, after.st_ino);
    }
  }
  EXPECT_EQ("real", readFile(disk / "real.pkt"));
  if (!cannotHold.empty()) {
    GTEST_SKIP() << "the other kinds were refused, but this file system cannot make" << cannotHold;
  }
}

// Every failure of the copy leaves the source whole and no destination behind, and prints the
// line for the failure that caused it. The copy goes onto the disk, where it must be synced (a
// copy into memory needs no barrier: a power cut empties it anyway).
TEST_F(PacketMoveTest, AcrossFileSystemsAFailedCopyKeepsTheSourceAndLeavesNoDestination) {
  FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(disk.path(), memory.path());
  const std::string bytes = patternBytes(5000);
  // How many host writes a whole copy makes: the last one is the flush of the copy's last bytes.
  writeFile(memory / "a.pkt", bytes);
  ASSERT_TRUE(movePacket((disk / "A.PKT").c_str(), (memory / "A.PKT").c_str()));
  const unsigned writes = platform::faults::callsSoFar(FaultPoint::write);
  ASSERT_GE(writes, 2u);
  ASSERT_EQ(0, unlink((disk / "A.PKT").c_str()));

  struct Case {
    const char* what;
    FaultPoint point;
    unsigned nth;
    int hostError;
    const char* line;
  };
  const Case cases[] = {
      {"memory full on the first write", FaultPoint::write, 1, ENOSPC,
       "   No space left on device\n\r\n"},
      {"memory full only on the last flush", FaultPoint::write, writes, ENOSPC,
       "   No space left on device\n\r\n"},
      {"read error", FaultPoint::read, 1, EIO, "   Input/output error\n\r\n"},
      {"no random bytes for the temporary's name", FaultPoint::random, 1, EIO,
       "   Input/output error\n\r\n"},
      {"the copy cannot be made durable", FaultPoint::sync, 1, EIO, "   Input/output error\n\r\n"},
      {"the rename fails otherwise than across file systems", FaultPoint::rename, 1, EIO,
       "   Input/output error\n\r\n"},
      {"the copy cannot take its name", FaultPoint::rename, 2, EIO, "   Input/output error\n\r\n"},
      {"the source cannot be looked at", FaultPoint::stat, 1, EIO, "   Input/output error\n\r\n"},
  };
  const std::string neverSynced = testing::whyACopyThereIsNeverSynced(disk.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.point == FaultPoint::sync && !neverSynced.empty()) continue;
    platform::faults::reset();
    platform::forgetCachedDirectories();
    console = testing::RecordingConsole();
    writeFile(memory / "a.pkt", bytes);
    platform::faults::failNth(c.point, c.nth, c.hostError);

    EXPECT_FALSE(movePacket((disk / "A.PKT").c_str(), (memory / "A.PKT").c_str()));

    EXPECT_TRUE(platform::faults::fired());
    EXPECT_EQ(c.line, console.text());
    EXPECT_EQ(bytes, readFile(memory / "a.pkt"));
    EXPECT_EQ("", listDir(disk.path()));
  }
  if (!neverSynced.empty()) GTEST_SKIP() << "the other cases held, but " << neverSynced;
}

// A read error ends the copy where it happens, at the first read or half way through: run in a
// child, so that a copy that went on reading a refused stream fails the test rather than hang it.
TEST_F(PacketMoveTest, AReadErrorStopsTheCopy) {
  FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(disk.path(), memory.path());
  const std::string bytes = patternBytes(300000);
  const testing::ChildRun child = testing::runInChild([&]() -> std::string {
    for (const unsigned nth : {1u, 2u, 4u}) {
      const std::string which = "host read " + std::to_string(nth) + " failing: ";
      writeFile(disk / "a.pkt", bytes);
      platform::faults::reset();
      platform::forgetCachedDirectories();
      console = testing::RecordingConsole();
      platform::faults::failNth(FaultPoint::read, nth, EIO);
      if (movePacket((memory / "A.PKT").c_str(), (disk / "A.PKT").c_str())) return which + "moved";
      if (console.text() != "   Input/output error\n\r\n") return which + console.text();
      if (readFile(disk / "a.pkt") != bytes) return which + "the source changed";
      if (!listDir(memory.path()).empty()) return which + "left " + listDir(memory.path());
    }
    return "";
  });
  EXPECT_EQ("", child.failure());
  EXPECT_EQ(bytes, readFile(disk / "a.pkt"));
  EXPECT_EQ("", listDir(memory.path()));
}

// Two failures at once: the line names the one that caused the failure, not the clean-up's.
TEST_F(PacketMoveTest, WhenTheCleanUpFailsTooTheLineNamesTheCause) {
  FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(disk.path(), memory.path());
  writeFile(disk / "a.pkt", patternBytes(5000));
  platform::faults::failNth(FaultPoint::write, 1, ENOSPC);
  platform::faults::failAll(FaultPoint::unlink, EROFS);

  EXPECT_FALSE(movePacket((memory / "A.PKT").c_str(), (disk / "A.PKT").c_str()));

  EXPECT_EQ("   No space left on device\n\r\n", console.text());
  EXPECT_EQ(patternBytes(5000), readFile(disk / "a.pkt"));
}

// Until the directory is synced a power cut can undo the rename, so the source must stay.
TEST_F(PacketMoveTest, AFailedDirectorySyncKeepsTheSourceBesideTheDeliveredCopy) {
  FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(disk.path(), memory.path());
  const std::string neverSynced = testing::whyACopyThereIsNeverSynced(disk.path());
  if (!neverSynced.empty()) GTEST_SKIP() << neverSynced;
  writeFile(memory / "a.pkt", "packet");
  platform::faults::failNth(FaultPoint::sync, 2, EIO);  // the file's sync, then the directory's

  EXPECT_FALSE(movePacket((disk / "A.PKT").c_str(), (memory / "A.PKT").c_str()));

  EXPECT_EQ("   Copied, but the source stays: Input/output error\n\r\n", console.text());
  EXPECT_EQ("packet", readFile(memory / "a.pkt"));
  EXPECT_EQ("packet", readFile(disk / "A.PKT"));
  EXPECT_EQ("A.PKT", listDir(disk.path()));
}

// A source whose delete fails after a good copy would come again on the next run: the line says
// so and the packet counts as not moved.
TEST_F(PacketMoveTest, ACopyWhoseSourceWillNotGoIsToldAndNotCountedAsMoved) {
  FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(disk.path(), memory.path());
  // The source's delete is the copy's last unlink; a publication by link and unlink makes one
  // before it.
  writeFile(disk / "a.pkt", "packet");
  ASSERT_TRUE(movePacket((memory / "A.PKT").c_str(), (disk / "A.PKT").c_str()));
  const unsigned unlinks = platform::faults::callsSoFar(FaultPoint::unlink);
  ASSERT_GE(unlinks, 1u);
  ASSERT_EQ(0, unlink((memory / "A.PKT").c_str()));
  platform::faults::reset();
  platform::forgetCachedDirectories();
  writeFile(disk / "a.pkt", "packet");
  platform::faults::failNth(FaultPoint::unlink, unlinks, EACCES);

  EXPECT_FALSE(movePacket((memory / "A.PKT").c_str(), (disk / "A.PKT").c_str()));

  EXPECT_EQ("   Copied, but the source stays: Permission denied\n\r\n", console.text());
  EXPECT_EQ("packet", readFile(memory / "A.PKT"));
  EXPECT_EQ("packet", readFile(disk / "a.pkt"));
}

// A source replaced, truncated or grown while it is copied: what arrived would be a file that
// never existed, or the new packet would be deleted unseen. Nothing is published, the source
// stays, the line says why.
TEST_F(PacketMoveTest, ASourceThatChangesDuringItsCopyIsNeitherPublishedNorDeleted) {
  FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(disk.path(), memory.path());
  static std::string path;
  path = disk / "s.pkt";
  struct Change {
    const char* what;
    void (*apply)();
    std::size_t sourceAfter;  // size of what is left under the name
  };
  const Change changes[] = {
      {"replaced",
       [] {
         writeFile(path + ".new", "new packet");
         ASSERT_EQ(0, rename((path + ".new").c_str(), path.c_str()));
       },
       10},
      {"truncated", [] { ASSERT_EQ(0, truncate(path.c_str(), 1000)); }, 1000},
      {"grown",
       [] {
         FILE* f = fopen(path.c_str(), "a");
         fputs("appended", f);
         fclose(f);
       },
       300008},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    platform::faults::reset();
    platform::forgetCachedDirectories();
    console = testing::RecordingConsole();
    writeFile(path, patternBytes(300000));
    platform::faults::beforeNth(FaultPoint::read, 2, c.apply);  // after the first 64 KiB

    EXPECT_FALSE(movePacket((memory / "S.PKT").c_str(), (disk / "s.pkt").c_str()));

    EXPECT_EQ("   Packet changed while it was moved\n\r\n", console.text());
    EXPECT_EQ("", listDir(memory.path()));
    EXPECT_EQ(c.sourceAfter, readFile(path).size());
  }
}

// Known before the copy, so that a source that cannot go never arrives twice.
TEST_F(PacketMoveTest, ASourceThatCannotBeDeletedIsRefusedBeforeItIsCopied) {
  FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(disk.path(), memory.path());
  ASSERT_EQ(0, mkdir((disk / "ro").c_str(), 0777));
  writeFile(disk / "ro/a.pkt", "packet");
  {
    testing::ScratchMount readOnly = testing::ScratchMount::readOnlyBind(disk / "ro", disk / "ro");
    if (!readOnly.mounted()) GTEST_SKIP() << readOnly.whyNot();
    EXPECT_FALSE(movePacket((memory / "A.PKT").c_str(), (disk / "ro/a.pkt").c_str()));
    EXPECT_EQ("   Read-only file system\n\r\n", console.text());
    EXPECT_EQ("", listDir(memory.path()));
  }
  EXPECT_EQ("packet", readFile(disk / "ro/a.pkt"));

  // A directory this user may not write: run as a user, in a child.
  ASSERT_EQ(0, chmod(disk.path().c_str(), 0755));
  ASSERT_EQ(0, chmod((disk / "ro").c_str(), 0555));
  ASSERT_EQ(0, chmod((disk / "ro/a.pkt").c_str(), 0644));
  ASSERT_EQ(0, chmod(memory.path().c_str(), 0777));
  bool couldNotSwitch = false;
  const bool refused = testing::runAsUnprivilegedUser(
      [&] {
        testing::RecordingConsole own;
        testing::InstalledConsole ownInstalled{own};
        const bool moved = movePacket((memory / "A.PKT").c_str(), (disk / "ro/a.pkt").c_str());
        return !moved && own.text() == "   Permission denied\n\r\n";
      },
      couldNotSwitch);
  if (couldNotSwitch) GTEST_SKIP() << "cannot switch to an unprivileged user here";
  EXPECT_TRUE(refused);
  EXPECT_EQ("", listDir(memory.path()));
  EXPECT_EQ("packet", readFile(disk / "ro/a.pkt"));
  ASSERT_EQ(0, chmod((disk / "ro").c_str(), 0755));
}

// An immutable or append-only packet cannot be deleted, not even by root: it is refused before a
// copy is made, on a file system that keeps those attributes (a loop-mounted ext4).
TEST_F(PacketMoveTest, AnImmutableOrAppendOnlySourceIsRefusedBeforeItIsCopied) {
  ASSERT_EQ(0, mkdir((disk / "ext4").c_str(), 0777));
  testing::ScratchMount ext4 = testing::ScratchMount::loopExt4(disk / "ext4.img", disk / "ext4", 8);
  if (!ext4.mounted()) GTEST_SKIP() << ext4.whyNot();
  ASSERT_EQ(0, mkdir((disk / "ext4/in").c_str(), 0777));
  const std::string source = disk / "ext4/a.pkt";
  struct Attribute {
    const char* what;
    int flag;
  };
  for (const Attribute& a :
       {Attribute{"immutable", FS_IMMUTABLE_FL}, Attribute{"append-only", FS_APPEND_FL}}) {
    for (const bool across : {true, false}) {
      SCOPED_TRACE(::testing::Message() << a.what << (across ? ", across" : ", within"));
      platform::forgetCachedDirectories();
      writeFile(source, "packet");
      const int fd = open(source.c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      int flags = a.flag;
      ASSERT_EQ(0, ioctl(fd, FS_IOC_SETFLAGS, &flags)) << std::strerror(errno);
      console = testing::RecordingConsole();
      const std::string destination = across ? memory / "A.PKT" : disk / "ext4/in/A.PKT";

      EXPECT_FALSE(movePacket(destination.c_str(), source.c_str()));

      EXPECT_EQ("   Permission denied\n\r\n", console.text());
      EXPECT_EQ("", listDir(memory.path()));
      EXPECT_EQ("", listDir(disk / "ext4/in"));
      EXPECT_EQ("packet", readFile(source));
      flags = 0;
      ASSERT_EQ(0, ioctl(fd, FS_IOC_SETFLAGS, &flags));
      close(fd);
    }
  }
  // Without the attributes the same packet moves.
  platform::forgetCachedDirectories();
  EXPECT_TRUE(movePacket((memory / "A.PKT").c_str(), source.c_str()));
  EXPECT_EQ("packet", readFile(memory / "A.PKT"));
}

// A drop directory that its user may write and search but not read (mode 0333): the copy is made
// durable and delivered, and its source goes, as anywhere else.
TEST_F(PacketMoveTest, ACopyIntoADropDirectoryThatCannotBeReadIsDeliveredWhole) {
  FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(disk.path(), memory.path());
  ASSERT_EQ(0, mkdir((memory / "drop").c_str(), 0333));
  ASSERT_EQ(0,
            chown((memory / "drop").c_str(), testing::kUnprivilegedId, testing::kUnprivilegedId));
  ASSERT_EQ(0, chmod((memory / "drop").c_str(), 0333));
  ASSERT_EQ(0, chmod(memory.path().c_str(), 0755));
  ASSERT_EQ(0, chmod(disk.path().c_str(), 0777));
  writeFile(disk / "a.pkt", "packet");
  ASSERT_EQ(0, chown((disk / "a.pkt").c_str(), testing::kUnprivilegedId, testing::kUnprivilegedId));
  const std::string notItsOwn = testing::whyUnprivilegedFilesAreNotItsOwn(memory.path());
  if (!notItsOwn.empty()) GTEST_SKIP() << notItsOwn;
  bool couldNotSwitch = false;
  const bool delivered = testing::runAsUnprivilegedUser(
      [&] {
        testing::RecordingConsole own;
        testing::InstalledConsole ownInstalled{own};
        const bool moved = movePacket((memory / "drop/A.PKT").c_str(), (disk / "a.pkt").c_str());
        return moved && own.text().empty();
      },
      couldNotSwitch);
  if (couldNotSwitch) GTEST_SKIP() << "cannot switch to an unprivileged user here";
  EXPECT_TRUE(delivered);
  EXPECT_EQ("packet", readFile(memory / "drop/A.PKT"));
  EXPECT_FALSE(fileExists(disk / "a.pkt"));
}

// A processor may take a packet from a drop directory the moment it has its name, before the name
// barrier: the barrier goes through the copy's own descriptor, so that costs the move nothing.
TEST_F(PacketMoveTest, APacketTakenFromADropDirectoryBeforeItsNameBarrierIsStillDelivered) {
  FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(disk.path(), memory.path());
  ASSERT_EQ(0, mkdir((disk / "drop").c_str(), 0333));
  ASSERT_EQ(0, chown((disk / "drop").c_str(), testing::kUnprivilegedId, testing::kUnprivilegedId));
  ASSERT_EQ(0, chmod((disk / "drop").c_str(), 0333));
  ASSERT_EQ(0, chmod(disk.path().c_str(), 0755));
  ASSERT_EQ(0, chmod(memory.path().c_str(), 0777));
  writeFile(memory / "a.pkt", "packet");
  ASSERT_EQ(0,
            chown((memory / "a.pkt").c_str(), testing::kUnprivilegedId, testing::kUnprivilegedId));
  static std::string taken;
  taken = disk / "drop/A.PKT";
  const std::string notItsOwn = testing::whyUnprivilegedFilesAreNotItsOwn(disk.path());
  if (!notItsOwn.empty()) GTEST_SKIP() << notItsOwn;
  bool couldNotSwitch = false;
  const bool delivered = testing::runAsUnprivilegedUser(
      [&] {
        testing::RecordingConsole own;
        testing::InstalledConsole ownInstalled{own};
        // The processor takes the packet as soon as it has its name: before anything is opened
        // after that, such as the directory for its sync (which this user cannot open).
        static bool tookIt;
        tookIt = false;
        platform::faults::beforeEach(FaultPoint::open, [] {
          if (::unlink(taken.c_str()) == 0) tookIt = true;
        });
        const bool moved = movePacket(taken.c_str(), (memory / "a.pkt").c_str());
        return moved && own.text().empty() && tookIt;
      },
      couldNotSwitch);
  if (couldNotSwitch) GTEST_SKIP() << "cannot switch to an unprivileged user here";
  EXPECT_TRUE(delivered);
  EXPECT_FALSE(fileExists(memory / "a.pkt"));
}

// Bytes added to the source after its copy was checked would be deleted unseen: the source stays
// beside its copy, and the line says why.
TEST_F(PacketMoveTest, ASourceChangedAfterItsCopyWasCheckedStaysBesideTheCopy) {
  FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(disk.path(), memory.path());
  static std::string path;
  path = memory / "a.pkt";
  writeFile(path, "packet");
  // The first rename is the move's own (another file system); the second gives the copy its name.
  platform::faults::beforeNth(FaultPoint::rename, 2, [] {
    FILE* f = std::fopen(path.c_str(), "a");
    std::fputs(" and more", f);
    std::fclose(f);
  });

  EXPECT_FALSE(movePacket((disk / "A.PKT").c_str(), path.c_str()));

  EXPECT_EQ("   Copied, but the source stays: Packet changed while it was moved\n\r\n",
            console.text());
  EXPECT_EQ("packet", readFile(disk / "A.PKT"));
  EXPECT_EQ("packet and more", readFile(path));
}

// A file system with neither a no-replace rename nor hard links: the name is taken with a lock
// beside it that every run takes, so that two runs can never both check and then rename; a lock
// that is taken refuses the packet, as an existing destination does, and stays.
TEST_F(PacketMoveTest, WithoutNoReplaceRenameOrLinksTheNameIsTakenUnderALock) {
  ASSERT_EQ(0, mkdir((disk / "in").c_str(), 0777));
  for (const bool lockTaken : {false, true}) {
    SCOPED_TRACE(lockTaken ? "the lock is taken" : "the lock is free");
    platform::faults::reset();
    platform::forgetCachedDirectories();
    console = testing::RecordingConsole();
    ::unlink((disk / "in/A.PKT").c_str());
    writeFile(disk / "a.pkt", "packet");
    if (lockTaken) writeFile(disk / "in/.A.PKT.lock", "");
    platform::faults::failNth(FaultPoint::rename, 1, EINVAL);  // no renameat2 here
    platform::faults::failNth(FaultPoint::link, 1, EPERM);     // nor hard links

    const bool moved = movePacket((disk / "IN/A.PKT").c_str(), (disk / "a.pkt").c_str());

    EXPECT_EQ(!lockTaken, moved);
    EXPECT_EQ(lockTaken ? "   Permission denied\n\r\n" : "", console.text());
    EXPECT_EQ(lockTaken ? ".A.PKT.lock" : "A.PKT", listDir(disk / "in"));
    EXPECT_EQ("packet", readFile(lockTaken ? disk / "a.pkt" : disk / "in/A.PKT"));
  }
}

// A packet arrives with its source's permission bits and, moved by root, its owner and group, on
// either road and whatever the umask, so that the processor that could read it before reads it now.
TEST_F(PacketMoveTest, APacketKeepsItsModeAndOwnerOnBothRoads) {
  FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(disk.path(), memory.path());
  if (geteuid() != 0) GTEST_SKIP() << "giving a copy another user's owner needs root";
  const uid_t someone = testing::kUnprivilegedId;
  struct Case {
    mode_t mode;
    uid_t owner;
  };
  const Case cases[] = {{0600, someone}, {0640, someone}, {0644, 0}, {0400, 0}, {0666, someone}};
  const mode_t previous = umask(077);
  for (const Case& c : cases) {
    for (const bool acrossFileSystems : {false, true}) {
      SCOPED_TRACE(::testing::Message() << std::oct << c.mode << std::dec << " of " << c.owner
                                        << (acrossFileSystems ? ", copied" : ", renamed"));
      platform::forgetCachedDirectories();
      const std::string source = (acrossFileSystems ? memory : disk) / "a.pkt";
      const std::string destination = disk / "in/A.PKT";
      ::mkdir((disk / "in").c_str(), 0777);
      ::unlink(destination.c_str());
      writeFile(source, "packet");
      ASSERT_EQ(0, chown(source.c_str(), c.owner, c.owner));
      ASSERT_EQ(0, chmod(source.c_str(), c.mode));

      ASSERT_TRUE(movePacket((disk / "IN/A.PKT").c_str(), source.c_str())) << console.text();

      struct stat status {};
      ASSERT_EQ(0, stat(destination.c_str(), &status));
      EXPECT_EQ(c.mode, status.st_mode & 07777);
      EXPECT_EQ(c.owner, status.st_uid);
      EXPECT_EQ(c.owner, status.st_gid);
    }
  }
  umask(previous);
}

// A signal that ends the run during a copy takes the hidden temporary with it, and the process
// still ends by that signal.
TEST_F(PacketMoveTest, ASignalDuringACopyRemovesTheTemporaryAndEndsTheProcessByIt) {
  FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(disk.path(), memory.path());
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    writeFile(disk / "a.pkt", patternBytes(300000));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      static int chosen;
      chosen = signal;
      platform::faults::beforeNth(FaultPoint::write, 3, [] { raise(chosen); });
      movePacket((memory / "A.PKT").c_str(), (disk / "a.pkt").c_str());
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
    EXPECT_EQ("", listDir(memory.path()));
    EXPECT_EQ(patternBytes(300000), readFile(disk / "a.pkt"));
  }
}

// A packet larger than the file size limit fails with "File too large" rather than ending the
// run, and the next packet still moves.
TEST_F(PacketMoveTest, APacketOverTheFileSizeLimitFailsAndTheRunGoesOn) {
  FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(disk.path(), memory.path());
  writeFile(disk / "big.pkt", patternBytes(300000));
  writeFile(disk / "small.pkt", "small");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{100000, 100000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    testing::RecordingConsole own;
    testing::InstalledConsole ownInstalled{own};
    const bool big = movePacket((memory / "BIG.PKT").c_str(), (disk / "big.pkt").c_str());
    const bool small = movePacket((memory / "SMALL.PKT").c_str(), (disk / "small.pkt").c_str());
    _exit(!big && small && own.text() == "   File too large\n\r\n" ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ("SMALL.PKT", listDir(memory.path()));
  EXPECT_EQ(patternBytes(300000), readFile(disk / "big.pkt"));
}

}  // namespace
}  // namespace ferrow
