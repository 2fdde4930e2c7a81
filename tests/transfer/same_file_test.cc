// A destination that is the source itself, reached by another path: the move and the copy both
// refuse with "Permission denied" and touch neither name. A copy onto itself would replace the
// source with its own copy, and the delete that follows would take the only one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "platform/faults.h"
#include "platform/files.h"
#include "tests/support/recording_console.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/second_file_system.h"
#include "tests/transfer/scratch_mount.h"
#include "transfer/packet_move.h"

namespace ferrow {
namespace {

using testing::listDir;
using testing::readFile;
using testing::ScratchDir;

// The packet lies at disk/in/00ab0001.pkt unless the case puts it elsewhere.
enum class SameFileCase { bindMount, symlinkedOutputDirectory, hardLink, sourceLinkedAcrossDrives };

const char* caseName(SameFileCase c) {
  switch (c) {
    case SameFileCase::bindMount:
      return "BindMount";
    case SameFileCase::symlinkedOutputDirectory:
      return "SymlinkedOutputDirectory";
    case SameFileCase::hardLink:
      return "HardLink";
    case SameFileCase::sourceLinkedAcrossDrives:
      return "SourceLinkedAcrossDrives";
  }
  return "Unknown";
}

void PrintTo(SameFileCase c, std::ostream* out) { *out << caseName(c); }

class SameFileTest : public ::testing::TestWithParam<SameFileCase> {
 protected:
  void SetUp() override {
    platform::faults::reset();
    platform::forgetCachedDirectories();
    for (const char* directory : {"in", "out"}) {
      ASSERT_EQ(0, mkdir((disk / directory).c_str(), 0777));
      ASSERT_EQ(0, mkdir((memory / directory).c_str(), 0777));
    }
  }
  void TearDown() override { platform::faults::reset(); }

  // Makes the case's second path to the packet; the destination and source paths are DOS text.
  // Skips where the case cannot be built here.
  void buildCase() {
    switch (GetParam()) {
      case SameFileCase::bindMount:
        mount = std::make_unique<testing::ScratchMount>(
            testing::ScratchMount::bind(disk / "in", disk / "out"));
        if (!mount->mounted()) GTEST_SKIP() << mount->whyNot();
        usePacket(disk / "in/00ab0001.pkt", disk / "OUT/00AB0001.PKT", disk / "IN/00AB0001.PKT");
        break;
      case SameFileCase::symlinkedOutputDirectory:
        ASSERT_EQ(0, symlink("in", (disk / "link").c_str()));
        usePacket(disk / "in/00ab0001.pkt", disk / "LINK/00AB0001.PKT", disk / "IN/00AB0001.PKT");
        break;
      case SameFileCase::hardLink:
        usePacket(disk / "in/00ab0001.pkt", disk / "OUT/00AB0001.PKT", disk / "IN/00AB0001.PKT");
        if (link((disk / "in/00ab0001.pkt").c_str(), (disk / "out/00ab0001.pkt").c_str()) != 0) {
          const int error = errno;
          ASSERT_TRUE(error == EPERM || error == EOPNOTSUPP || error == ENOSYS)
              << "cannot make the hard link: " << std::strerror(error);
          GTEST_SKIP() << "this file system has no hard links: " << std::strerror(error);
        }
        break;
      case SameFileCase::sourceLinkedAcrossDrives:
        // The rename sees a link on one file system and a destination on another, so the move
        // goes to the copy, whose source is the destination itself.
        FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(disk.path(), memory.path());
        usePacket(memory / "in/00ab0001.pkt", memory / "IN/00AB0001.PKT",
                  disk / "OUT/00AB0001.PKT");
        ASSERT_EQ(
            0, symlink((memory / "in/00ab0001.pkt").c_str(), (disk / "out/00ab0001.pkt").c_str()));
        break;
    }
  }

  void usePacket(const std::string& hostPath, std::string destinationPath, std::string sourcePath) {
    packetPath = hostPath;
    destination = std::move(destinationPath);
    source = std::move(sourcePath);
    testing::writeFile(packetPath, packet);
  }

  std::string listings() const {
    return listDir(disk / "in") + " | " + listDir(disk / "out") + " | " + listDir(memory / "in");
  }

  ScratchDir disk{testing::scratchParent()};
  ScratchDir memory{testing::secondScratchParent()};
  std::unique_ptr<testing::ScratchMount> mount;  // after the directories: unmounted first
  const std::string packet = testing::patternBytes(3000);
  std::string packetPath, destination, source;
};

TEST_P(SameFileTest, TheMoveAndTheCopyRefuseAndTouchNeither) {
  buildCase();
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string before = listings();
  struct Mover {
    const char* name;
    bool (*move)(const char*, const char*);
  };
  for (const Mover& mover : {Mover{"movePacket", movePacket}, Mover{"copyPacket", copyPacket}}) {
    SCOPED_TRACE(mover.name);
    testing::RecordingConsole console;
    testing::InstalledConsole installed{console};
    EXPECT_FALSE(mover.move(destination.c_str(), source.c_str()));
    // A symbolic link as the source is no packet at all, whatever it points to; the copy on its
    // own finds the destination there first.
    const bool linkRefused = GetParam() == SameFileCase::sourceLinkedAcrossDrives &&
                             std::string(mover.name) == "movePacket";
    EXPECT_EQ(linkRefused ? "   Not a regular file\n\r\n" : "   Permission denied\n\r\n",
              console.text());
    EXPECT_EQ(packet, readFile(packetPath));
    EXPECT_EQ(before, listings()) << "no temporary file, nothing deleted";
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, SameFileTest,
                         ::testing::Values(SameFileCase::bindMount,
                                           SameFileCase::symlinkedOutputDirectory,
                                           SameFileCase::hardLink,
                                           SameFileCase::sourceLinkedAcrossDrives),
                         [](const ::testing::TestParamInfo<SameFileCase>& sameFile) {
                           return std::string(caseName(sameFile.param));
                         });

}  // namespace
}  // namespace ferrow
