#include "platform/posix/host_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "tests/support/scratch_dir.h"

namespace platform {
namespace {

namespace support = ferrow::testing;

// A directory with names that fold alike:
//   00ab0001.pkt  MIXED.pkt  Mixed.PKT  mixed.pkt  x[1].pkt  Out/Sub/x.pkt
class HostPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    faults::reset();
    forgetCachedDirectories();
    setLastError(kNoError);
    ASSERT_EQ(mkdir((dir_ / "Out").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((dir_ / "Out/Sub").c_str(), 0777), 0);
    for (const char* name :
         {"00ab0001.pkt", "MIXED.pkt", "Mixed.PKT", "mixed.pkt", "x[1].pkt", "Out/Sub/x.pkt"}) {
      support::writeFile(dir_ / name, name);
    }
  }

  // A DOS path below the scratch directory, whose own host spelling is given exactly.
  std::string dos(const std::string& relative) const { return dir_.path() + "\\" + relative; }

  support::ScratchDir dir_;
};

struct Resolution {
  const char* dosName;   // below the scratch directory
  const char* hostName;  // expected, below the scratch directory
  bool exists;
};

TEST_F(HostPathTest, FindsEachComponentCaseInsensitively) {
  const std::vector<Resolution> cases = {
      {"00AB0001.PKT", "00ab0001.pkt", true},  // upper-cased argument, lower-case host file
      {"mixed.pkt", "mixed.pkt", true},        // the exact spelling wins over earlier matches
      {"Mixed.PKT", "Mixed.PKT", true},
      {"MIXED.PKT", "MIXED.pkt", true},  // no exact one: the first in byte order
      {"mIxEd.pKt", "MIXED.pkt", true},
      {"X[1].PKT", "x[1].pkt", true},
      {"X{1}.PKT", "X{1}.PKT", false},  // only a to z fold: '{' is no '['
      {"OUT\\SUB\\X.PKT", "Out/Sub/x.pkt", true},
      {"out/sub/x.PKT", "Out/Sub/x.pkt", true},
      {"OUT\\.\\SUB\\..\\SUB\\\\X.PKT", "Out/./Sub/../Sub//x.pkt", true},
      {"OUT\\NEW.PKT", "Out/NEW.PKT", false},  // a new name keeps the spelling given
  };
  for (const Resolution& c : cases) {
    SCOPED_TRACE(c.dosName);
    std::string hostPath;
    bool exists = !c.exists;
    ASSERT_TRUE(resolveHostPath(dos(c.dosName).c_str(), hostPath, &exists));
    EXPECT_EQ(hostPath, dir_ / c.hostName);
    EXPECT_EQ(exists, c.exists);
  }
}

TEST_F(HostPathTest, FoldsEveryComponentFromTheRoot) {
  std::string upper = dos("OUT\\SUB\\X.PKT");
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string hostPath;
  bool exists = false;
  ASSERT_TRUE(resolveHostPath(upper.c_str(), hostPath, &exists));
  EXPECT_EQ(hostPath, dir_ / "Out/Sub/x.pkt");
  EXPECT_TRUE(exists);
}

TEST_F(HostPathTest, RefusesDrivesWildcardsAndMissingDirectories) {
  struct Refusal {
    std::string dosPath;
    int error;
  };
  const std::vector<Refusal> cases = {
      {"C:\\OUT\\X.PKT", kInvalidDrive},
      {"c:X.PKT", kInvalidDrive},
      {dos("*.PKT"), kNoSuchFile},
      {dos("OUT\\?.PKT"), kNoSuchFile},
      {dos("NOPE\\X.PKT"), kNoSuchFile},
      {dos("00AB0001.PKT\\X.PKT"), kNoSuchFile},  // a file where a directory should be
      {"", kNoSuchFile},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.dosPath);
    setLastError(kNoError);
    std::string hostPath = "stale";
    EXPECT_FALSE(resolveHostPath(c.dosPath.c_str(), hostPath, nullptr));
    EXPECT_EQ(lastError(), c.error);
    EXPECT_EQ(hostPath, "");
  }
}

// Moves into a directory for the test's length and back.
class WorkingDirectoryChange {
 public:
  explicit WorkingDirectoryChange(const std::string& directory) {
    if (getcwd(previous_, sizeof previous_) == nullptr) previous_[0] = '\0';
    changed_ = previous_[0] != '\0' && chdir(directory.c_str()) == 0;
  }
  ~WorkingDirectoryChange() {
    if (changed_) {
      EXPECT_EQ(chdir(previous_), 0);
    }
  }
  bool changed() const { return changed_; }

 private:
  char previous_[PATH_MAX];
  bool changed_ = false;
};

// The cache knows a directory by identity: a change made through its absolute name is seen when
// the same directory is reached relative to the working directory.
TEST_F(HostPathTest, RelativePathsShareTheCacheWithAbsoluteOnes) {
  WorkingDirectoryChange inScratch(dir_.path());
  ASSERT_TRUE(inScratch.changed());
  std::string hostPath;
  bool exists = false;
  ASSERT_TRUE(resolveHostPath("OUT\\SUB\\X.PKT", hostPath, &exists));
  EXPECT_EQ(hostPath, "Out/Sub/x.pkt");
  EXPECT_TRUE(exists);

  ASSERT_TRUE(resolveHostPath("MIXED.PKT", hostPath, &exists));
  EXPECT_EQ(hostPath, "MIXED.pkt");
  ASSERT_TRUE(removeFile(dos("MIXED.pkt").c_str()));
  ASSERT_TRUE(resolveHostPath("MIXED.PKT", hostPath, &exists));
  EXPECT_EQ(hostPath, "Mixed.PKT");  // the next spelling in byte order, not the deleted one
  EXPECT_TRUE(exists);
}

TEST_F(HostPathTest, MissRescansForFileCreatedBehindTheProgramsBack) {
  std::string hostPath;
  bool exists = true;
  ASSERT_TRUE(resolveHostPath(dos("OUT\\LATE.PKT").c_str(), hostPath, &exists));
  EXPECT_FALSE(exists);  // and Out is cached now

  const int fd = open((dir_ / "Out/late.pkt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(resolveHostPath(dos("OUT\\LATE.PKT").c_str(), hostPath, &exists));
  EXPECT_EQ(hostPath, dir_ / "Out/late.pkt");
  EXPECT_TRUE(exists);
}

// The scan below comes right after Out changed, so it falls into the timestamp tick of that
// change: a file created behind the program's back in the same tick may leave the directory's
// stamp as the scan saw it, and only the rule that such a scan is not to be trusted finds it.
TEST_F(HostPathTest, MissRescansForFileCreatedBehindTheProgramsBackInTheSameTickAsTheScan) {
  support::writeFile(dir_ / "Out/recent.pkt", "");  // Out changed just now
  std::string hostPath;
  bool exists = true;
  ASSERT_TRUE(resolveHostPath(dos("OUT\\SAME.PKT").c_str(), hostPath, &exists));
  ASSERT_FALSE(exists);

  support::writeFile(dir_ / "Out/same.pkt", "behind the program's back");
  ASSERT_TRUE(resolveHostPath(dos("OUT\\SAME.PKT").c_str(), hostPath, &exists));
  EXPECT_EQ(hostPath, dir_ / "Out/same.pkt");
  EXPECT_TRUE(exists);
}

// Waits until a directory changed now counts as settled: its last change a timestamp tick (20 ms)
// or more before the next scan, whatever the clock of the file system.
void letDirectorySettle() { usleep(50 * 1000); }

// New names are what every packet moved into a directory looks up: in a directory that nobody
// else changes they must cost no scan, also while the program fills it itself.
TEST_F(HostPathTest, MissesInAnUnchangedDirectoryReadItOnce) {
  ASSERT_EQ(mkdir((dir_ / "Src").c_str(), 0777), 0);
  for (int i = 0; i < 200; i += 2) support::writeFile(dir_ / ("Src/n" + std::to_string(i)), "");
  letDirectorySettle();
  const unsigned before = directoryScansSoFar();
  for (int i = 0; i < 200; ++i) {
    SCOPED_TRACE(i);
    const std::string name = "OUT\\N" + std::to_string(i) + ".PKT";
    std::string hostPath;
    bool exists = true;
    ASSERT_TRUE(resolveHostPath(dos(name).c_str(), hostPath, &exists));
    ASSERT_FALSE(exists);
    if (i % 2 == 0) {  // half of them arrive, by the program's own rename
      ASSERT_TRUE(renameFile(dos("SRC\\N" + std::to_string(i)).c_str(), dos(name).c_str()));
    }
  }
  // Each directory read once: the scratch directory and the one above each '/' of its path, Out
  // and Src.
  const auto aboveTheScratchDirectory =
      static_cast<unsigned>(std::count(dir_.path().begin(), dir_.path().end(), '/'));
  EXPECT_EQ(directoryScansSoFar() - before, aboveTheScratchDirectory + 3) << dir_.path();

  // Someone else changes Out: the next miss reads it again, and the listing is whole once more.
  support::writeFile(dir_ / "Out/late.pkt", "");
  const unsigned beforeChange = directoryScansSoFar();
  std::string hostPath;
  bool exists = true;
  ASSERT_TRUE(resolveHostPath(dos("OUT\\OTHER.PKT").c_str(), hostPath, &exists));
  EXPECT_FALSE(exists);
  EXPECT_EQ(directoryScansSoFar() - beforeChange, 1u);
  ASSERT_TRUE(resolveHostPath(dos("OUT\\LATE.PKT").c_str(), hostPath, &exists));
  EXPECT_TRUE(exists);
  EXPECT_EQ(hostPath, dir_ / "Out/late.pkt");
}

// A directory that a path led to before is not walked again, yet another directory put in its place
// behind the program's back is read as itself, and one that is gone is missing.
TEST_F(HostPathTest, ADirectoryReplacedBehindTheProgramsBackIsReadAgain) {
  std::string hostPath;
  bool exists = false;
  ASSERT_TRUE(resolveHostPath(dos("OUT\\SUB\\X.PKT").c_str(), hostPath, &exists));
  ASSERT_TRUE(exists);
  EXPECT_EQ(hostPath, dir_ / "Out/Sub/x.pkt");

  ASSERT_EQ(rename((dir_ / "Out/Sub").c_str(), (dir_ / "Out/Old").c_str()), 0);
  ASSERT_EQ(mkdir((dir_ / "Out/Sub").c_str(), 0777), 0);
  support::writeFile(dir_ / "Out/Sub/X.PKT", "another");
  ASSERT_TRUE(resolveHostPath(dos("OUT\\SUB\\X.PKT").c_str(), hostPath, &exists));
  EXPECT_TRUE(exists);
  EXPECT_EQ(hostPath, dir_ / "Out/Sub/X.PKT");
  ASSERT_TRUE(resolveHostPath(dos("OUT\\SUB\\x.pkt").c_str(), hostPath, &exists));
  EXPECT_EQ(hostPath, dir_ / "Out/Sub/X.PKT") << "the old directory's x.pkt is gone from this path";

  ASSERT_EQ(unlink((dir_ / "Out/Sub/X.PKT").c_str()), 0);
  ASSERT_EQ(rmdir((dir_ / "Out/Sub").c_str()), 0);
  EXPECT_FALSE(resolveHostPath(dos("OUT\\SUB\\X.PKT").c_str(), hostPath, &exists));
  EXPECT_EQ(lastError(), kNoSuchFile);
}

TEST_F(HostPathTest, OwnRenameUpdatesBothNames) {
  ASSERT_TRUE(renameFile(dos("00AB0001.PKT").c_str(), dos("OUT\\00AB0001.PKT").c_str()));
  std::string hostPath;
  bool exists = true;
  ASSERT_TRUE(resolveHostPath(dos("00AB0001.PKT").c_str(), hostPath, &exists));
  EXPECT_FALSE(exists);
  EXPECT_EQ(hostPath, dir_ / "00AB0001.PKT");
  ASSERT_TRUE(resolveHostPath(dos("out\\00ab0001.pkt").c_str(), hostPath, &exists));
  EXPECT_TRUE(exists);
  EXPECT_EQ(hostPath, dir_ / "Out/00AB0001.PKT");
}

TEST_F(HostPathTest, ForgetDropsWhatWasCached) {
  std::string hostPath;
  bool exists = false;
  ASSERT_TRUE(resolveHostPath(dos("00AB0001.PKT").c_str(), hostPath, &exists));
  ASSERT_TRUE(exists);
  ASSERT_EQ(unlink((dir_ / "00ab0001.pkt").c_str()), 0);  // behind the program's back

  forgetCachedDirectories();
  ASSERT_TRUE(resolveHostPath(dos("00AB0001.PKT").c_str(), hostPath, &exists));
  EXPECT_FALSE(exists);
  EXPECT_EQ(hostPath, dir_ / "00AB0001.PKT");
}

}  // namespace
}  // namespace platform
