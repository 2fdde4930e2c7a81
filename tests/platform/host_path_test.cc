#include "platform/host_path_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
