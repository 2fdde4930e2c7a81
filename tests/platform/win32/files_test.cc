// The file services on Windows: a rename that never replaces, deletion, and the durable copy's
// temporary name, with the DOS error numbers the packet move acts on.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "tests/platform/win32/scratch_folder.h"

namespace platform {
namespace {

using ferrow::testing::fileExists;
using ferrow::testing::readFile;
using ferrow::testing::ScratchFolder;
using ferrow::testing::writeFile;

class FilesWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch.path().empty());
    faults::reset();
    setLastError(kNoError);
  }
  void TearDown() override { faults::reset(); }

  ScratchFolder scratch;
};

TEST_F(FilesWin32Test, RenameMovesTheFileWithinTheDrive) {
  CreateDirectoryA((scratch / "IN").c_str(), nullptr);
  writeFile(scratch / "a.pkt", "packet");

  ASSERT_TRUE(renameFile((scratch / "A.PKT").c_str(), (scratch / "IN\\00AB0001.PKT").c_str()));

  EXPECT_FALSE(fileExists(scratch / "a.pkt"));
  EXPECT_EQ("packet", readFile(scratch / "IN\\00AB0001.PKT"));
  EXPECT_EQ(std::vector<std::string>{"00AB0001.PKT"}, ferrow::testing::namesIn(scratch / "IN"))
      << "the new name is spelled as given";
}

struct RefusalCase {
  const char* what;
  std::string source;
  std::string destination;
  int dosError;
};

TEST_F(FilesWin32Test, RenameRefusesWithTheNumbersTheMoveActsOn) {
  writeFile(scratch / "a.pkt", "source");
  writeFile(scratch / "taken.pkt", "taken");
  const std::vector<RefusalCase> cases = {
      {"an existing destination", "A.PKT", "TAKEN.PKT", kPermissionDenied},
      {"an existing destination spelled otherwise", "A.PKT", "Taken.Pkt", kPermissionDenied},
      {"a missing source", "GONE.PKT", "NEW.PKT", kNoSuchFile},
      {"a missing destination directory", "A.PKT", "NODIR\\NEW.PKT", kNoSuchFile},
      {"a wildcard", "*.PKT", "NEW.PKT", kNoSuchFile},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    setLastError(kNoError);
    EXPECT_FALSE(renameFile((scratch / c.source).c_str(), (scratch / c.destination).c_str()));
    EXPECT_EQ(c.dosError, lastError());
    EXPECT_EQ("source", readFile(scratch / "a.pkt"));
    EXPECT_EQ("taken", readFile(scratch / "taken.pkt"));
    EXPECT_FALSE(fileExists(scratch / "new.pkt"));
  }
}

// D: on another volume than C:, as tests/windows/run.sh maps it.
bool secondVolumeMapped() {
  DWORD volumes[2] = {};
  const char* roots[2] = {"C:\\", "D:\\"};
  for (int i = 0; i < 2; ++i) {
    const DWORD attributes = GetFileAttributesA(roots[i]);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        !GetVolumeInformationA(roots[i], nullptr, 0, &volumes[i], nullptr, nullptr, nullptr, 0)) {
      return false;
    }
  }
  return volumes[0] != volumes[1];
}

TEST_F(FilesWin32Test, RenameToAnotherDriveFailsWithNotSameDeviceEvenOntoAnExistingFile) {
  // run.sh says it mapped the drive, so that a missing mapping fails there instead of skipping.
  if (!secondVolumeMapped()) {
    ASSERT_EQ(nullptr, std::getenv("FERROW_SECOND_DRIVE_MAPPED")) << "D: is not another volume";
    GTEST_SKIP() << "no drive D: on another volume than C:";
  }
  const std::string onC = scratch / "a.pkt";
  const std::string fresh = "D:\\FERROW-" + std::to_string(GetCurrentProcessId()) + "-NEW.PKT";
  const std::string taken = "D:\\FERROW-" + std::to_string(GetCurrentProcessId()) + "-OLD.PKT";
  writeFile(onC, "source");
  writeFile(taken, "taken");

  EXPECT_FALSE(renameFile(onC.c_str(), fresh.c_str()));
  EXPECT_EQ(kNotSameDevice, lastError());
  setLastError(kNoError);
  EXPECT_FALSE(renameFile(onC.c_str(), taken.c_str()));
  EXPECT_EQ(kNotSameDevice, lastError()) << "so that the copy replaces the file there";

  EXPECT_EQ("source", readFile(onC));
  EXPECT_EQ("taken", readFile(taken));
  EXPECT_FALSE(fileExists(fresh));
  DeleteFileA(taken.c_str());
}

TEST_F(FilesWin32Test, RemoveDeletesAndReportsAMissingFile) {
  writeFile(scratch / "a.pkt", "x");
  EXPECT_TRUE(removeFile((scratch / "A.PKT").c_str()));
  EXPECT_FALSE(fileExists(scratch / "a.pkt"));
  EXPECT_FALSE(removeFile((scratch / "A.PKT").c_str()));
  EXPECT_EQ(kNoSuchFile, lastError());
}

TEST_F(FilesWin32Test, EveryServiceConsultsTheFaultSwitchBeforeTouchingTheDisk) {
  writeFile(scratch / "a.pkt", "source");
  TemporaryName temporary;
  const std::string temporaryPath = scratch / ".A.PKT.abcdef";
  temporaryPath.copy(temporary.hostPath, temporaryPath.size());
  writeFile(temporaryPath, "copy");
  bool same = true;

  faults::failAll(FaultPoint::rename, ERROR_NOT_SAME_DEVICE);
  EXPECT_FALSE(renameFile((scratch / "a.pkt").c_str(), (scratch / "b.pkt").c_str()));
  EXPECT_EQ(kNotSameDevice, lastError());
  EXPECT_FALSE(replaceWithTemporary(temporary, (scratch / "a.pkt").c_str()));
  faults::failAll(FaultPoint::remove, ERROR_ACCESS_DENIED);
  EXPECT_FALSE(removeFile((scratch / "a.pkt").c_str()));
  EXPECT_FALSE(removeTemporary(temporary));
  EXPECT_EQ(kPermissionDenied, lastError());
  faults::failAll(FaultPoint::identify, ERROR_DISK_FULL);
  EXPECT_FALSE(sameFile((scratch / "a.pkt").c_str(), (scratch / "a.pkt").c_str(), same));
  EXPECT_FALSE(same);
  faults::failAll(FaultPoint::syncDirectory, ERROR_WRITE_FAULT);
  EXPECT_FALSE(syncDirectoryOf((scratch / "a.pkt").c_str()));
  EXPECT_EQ(19, lastError());

  EXPECT_EQ("source", readFile(scratch / "a.pkt"));
  EXPECT_EQ("copy", readFile(temporaryPath));
  EXPECT_FALSE(fileExists(scratch / "b.pkt"));
}

TEST_F(FilesWin32Test, SameFileTellsOneFileUnderTwoNamesFromTwoFiles) {
  writeFile(scratch / "a.pkt", "a");
  writeFile(scratch / "b.pkt", "b");
  ASSERT_TRUE(CreateHardLinkA((scratch / "link.pkt").c_str(), (scratch / "a.pkt").c_str(), nullptr));
  struct SameCase {
    std::string first, second;
    bool same;
  };
  const std::vector<SameCase> cases = {
      {"a.pkt", "A.PKT", true},
      {"a.pkt", "link.pkt", true},
      {"a.pkt", "b.pkt", false},
      {"a.pkt", "gone.pkt", false},
      {"gone.pkt", "a.pkt", false},
      {"nodir\\a.pkt", "a.pkt", false},
  };
  for (const SameCase& c : cases) {
    SCOPED_TRACE(c.first + " / " + c.second);
    setLastError(kNoError);
    bool same = !c.same;
    EXPECT_TRUE(sameFile((scratch / c.first).c_str(), (scratch / c.second).c_str(), same));
    EXPECT_EQ(c.same, same);
    EXPECT_EQ(kNoError, lastError()) << "a path that names nothing is an answer, not a failure";
  }
}

TEST_F(FilesWin32Test, TheTemporaryTakesTheDestinationsNameReplacingIt) {
  writeFile(scratch / "00ab0001.pkt", "old");
  TemporaryName temporary;
  const std::string temporaryPath = scratch / ".00AB0001.PKT.k3Xz9a";
  temporaryPath.copy(temporary.hostPath, temporaryPath.size());
  writeFile(temporaryPath, "new");

  ASSERT_TRUE(replaceWithTemporary(temporary, (scratch / "00AB0001.PKT").c_str()));
  EXPECT_TRUE(syncDirectoryOf((scratch / "00AB0001.PKT").c_str()));

  EXPECT_EQ("new", readFile(scratch / "00ab0001.pkt"));
  const std::vector<std::string> names = ferrow::testing::namesIn(scratch.path());
  ASSERT_EQ(1u, names.size()) << "no second spelling beside the old one";
  EXPECT_EQ(0, lstrcmpiA("00AB0001.PKT", names[0].c_str())) << names[0];
  EXPECT_FALSE(removeTemporary(temporary));
  EXPECT_EQ(kNoSuchFile, lastError());
}

TEST_F(FilesWin32Test, SyncingTheDirectoryOfAPathInAMissingDirectoryFails) {
  EXPECT_FALSE(syncDirectoryOf((scratch / "NODIR\\A.PKT").c_str()));
  EXPECT_EQ(kNoSuchFile, lastError());
}

}  // namespace
}  // namespace platform
