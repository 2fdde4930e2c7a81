#include "platform/posix/any_spelling.h"
#include "platform/posix/held_directory.h"
#include "platform/posix/path_resolution.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/unprivileged.h"

namespace platform {
namespace {

namespace support = ferrow::testing;

// A directory with names that fold alike:
//   00ab0001.pkt  MIXED.pkt  Mixed.PKT  mixed.pkt  x[1].pkt  Out/Sub/x.pkt  out/
class HostPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((dir_ / "Out").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((dir_ / "Out/Sub").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((dir_ / "out").c_str(), 0777), 0);
    for (const char* name :
         {"00ab0001.pkt", "MIXED.pkt", "Mixed.PKT", "mixed.pkt", "x[1].pkt", "Out/Sub/x.pkt"}) {
      support::writeFile(dir_ / name, name);
    }
  }

  std::string dos(const std::string& relative) const { return dir_.path() + "\\" + relative; }

  // Resolves `dosPath`; `hostName` and `exists` as findEntry gives them, `directory` the host
  // path (below the scratch directory) whose identity the held directory has, or "?" for none.
  void resolve(const std::string& dosPath, std::string& directory, std::string& hostName,
               bool& exists) {
    HeldDirectory* held = nullptr;
    std::string name;
    ASSERT_TRUE(resolveDirectoryOf(dosPath.c_str(), held, name)) << errorText(lastError());
    struct stat status {};
    ASSERT_TRUE(findEntry(*held, name, hostName, status, exists));
    directory = "?";
    for (const char* candidate : {"", "Out", "out", "Out/Sub"}) {
      struct stat known {};
      ASSERT_EQ(stat((dir_ / candidate).c_str(), &known), 0);
      if (known.st_dev == held->device && known.st_ino == held->inode) directory = candidate;
    }
  }

  support::ScratchDir dir_;
};

TEST_F(HostPathTest, TriesTheTypedSpellingFirstAndFoldsOnlyWhereItIsMissing) {
  struct Resolution {
    const char* dosName;    // below the scratch directory
    const char* directory;  // the directory found, below the scratch directory
    const char* hostName;   // the entry found there
    bool exists;
  };
  const std::vector<Resolution> cases = {
      {"00AB0001.PKT", "", "00ab0001.pkt", true},  // upper-cased, the host file lower-case
      {"mixed.pkt", "", "mixed.pkt", true},        // the exact spelling wins over earlier matches
      {"Mixed.PKT", "", "Mixed.PKT", true},
      {"MIXED.PKT", "", "MIXED.pkt", true},  // no exact one: the first in byte order
      {"mIxEd.pKt", "", "MIXED.pkt", true},
      {"X[1].PKT", "", "x[1].pkt", true},
      {"X{1}.PKT", "", "X{1}.PKT", false},  // only a to z fold: '{' is no '['
      {"Out\\Sub\\x.pkt", "Out/Sub", "x.pkt", true},
      {"OUT\\SUB\\X.PKT", "Out/Sub", "x.pkt", true},  // OUT: no exact one, Out before out
      {"out\\NEW.PKT", "out", "NEW.PKT", false},      // the typed "out", not "Out"
      {"Out\\.\\Sub\\..\\Sub\\\\X.PKT", "Out/Sub", "x.pkt", true},
      {"OUT\\NEW.PKT", "Out", "NEW.PKT", false},  // a new name keeps the spelling given
  };
  for (const Resolution& c : cases) {
    SCOPED_TRACE(c.dosName);
    std::string directory;
    std::string hostName;
    bool exists = !c.exists;
    resolve(dos(c.dosName), directory, hostName, exists);
    EXPECT_EQ(directory, c.directory);
    EXPECT_EQ(hostName, c.hostName);
    EXPECT_EQ(exists, c.exists);
  }
}

TEST_F(HostPathTest, FoldsEveryComponentFromTheRoot) {
  std::string upper = dos("OUT\\SUB\\X.PKT");
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string directory;
  std::string hostName;
  bool exists = false;
  resolve(upper, directory, hostName, exists);
  EXPECT_EQ(directory, "Out/Sub");
  EXPECT_EQ(hostName, "x.pkt");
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
    HeldDirectory* held = nullptr;
    std::string name;
    EXPECT_FALSE(resolveDirectoryOf(c.dosPath.c_str(), held, name));
    EXPECT_EQ(lastError(), c.error);
    EXPECT_EQ(held, nullptr);
  }
}

// The common case, a tosser passing real paths, lists no directory at all; a run that needs the
// names of a directory reads them once, however many lookups follow, and its own changes keep
// them current.
TEST_F(HostPathTest, ADirectoryIsReadAtMostOnceAndNotAtAllForExactSpellings) {
  const unsigned before = directoryReadsSoFar();
  std::string directory;
  std::string hostName;
  bool exists = false;
  resolve(dos("Out\\Sub\\x.pkt"), directory, hostName, exists);
  resolve(dos("00ab0001.pkt"), directory, hostName, exists);
  ASSERT_TRUE(exists);
  EXPECT_EQ(directoryReadsSoFar(), before);

  for (int i = 0; i < 50; ++i) {
    resolve(dos("NEW" + std::to_string(i) + ".PKT"), directory, hostName, exists);
    ASSERT_FALSE(exists);
  }
  resolve(dos("00AB0001.PKT"), directory, hostName, exists);
  EXPECT_TRUE(exists);
  EXPECT_EQ(directoryReadsSoFar(), before + 1);

  ASSERT_TRUE(renameFile(dos("00ab0001.pkt").c_str(), dos("Moved.pkt").c_str()));
  bool any = false;
  ASSERT_TRUE(fileExists(dos("MOVED.PKT").c_str(), any));
  EXPECT_TRUE(any);
  ASSERT_TRUE(fileExists(dos("00AB0001.PKT").c_str(), any));
  EXPECT_FALSE(any);
  EXPECT_EQ(directoryReadsSoFar(), before + 1);
}

// Whether a destination exists under any spelling: a short name is asked for under each of its
// spellings in a directory of more than one block, and found among the names read for that lookup
// alone in a smaller one, so that a call with one packet reads no large directory and keeps no
// names; a name with many letters, and the lookups after the first few of a run, read the
// directory's names once for the run.
TEST_F(HostPathTest, AnySpellingOfAShortNameIsFoundByItsSpellingsOrAmongNamesReadNow) {
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large ? "a directory of many blocks" : "a directory of one block");
    if (large) {
      for (int i = 0; i < 400; ++i) support::writeFile(dir_ / ("filler" + std::to_string(i)), "");
    }
    forgetCachedDirectories();
    const unsigned before = directoryReadsSoFar();
    struct Lookup {
      const char* name;
      bool exists;
    };
    const Lookup lookups[] = {
        {"00AB0001.PKT", true},  // as 00ab0001.pkt
        {"00Ab0001.Pkt", true}, {"00AB0002.PKT", false}, {"x[1].PKT", true}, {"X{1}.PKT", false},
    };
    HeldDirectory* held = nullptr;
    std::string name;
    ASSERT_TRUE(resolveDirectoryOf(dos("X").c_str(), held, name));
    ASSERT_EQ(held->sizeWhenHeld > 4096, large) << "the directory's size: " << held->sizeWhenHeld;
    faults::reset();
    for (const Lookup& c : lookups) {
      SCOPED_TRACE(c.name);
      bool exists = !c.exists;
      ASSERT_TRUE(existsUnderAnySpelling(*held, c.name, exists));
      EXPECT_EQ(exists, c.exists);
    }
    if (large) {
      EXPECT_EQ(faults::callsSoFar(FaultPoint::readDirectory), 0u);
      EXPECT_GE(faults::callsSoFar(FaultPoint::stat), 32u);
    } else {
      EXPECT_GE(faults::callsSoFar(FaultPoint::readDirectory), 5u);  // once or more a lookup
      EXPECT_EQ(faults::callsSoFar(FaultPoint::stat), 0u);
    }
    EXPECT_EQ(directoryReadsSoFar(), before);  // nothing kept for the run

    bool exists = false;
    ASSERT_TRUE(existsUnderAnySpelling(*held, "mIxEd.pKt", exists));  // seven letters
    EXPECT_TRUE(exists);
    EXPECT_EQ(directoryReadsSoFar(), before + 1);
  }
}

// A copy's lookups, before it starts and before its publication, ask for each spelling even in a
// directory of one block, so that the second finds the absent names in the kernel's memory.
TEST_F(HostPathTest, ACopysLookupsAskForEachSpellingEvenInADirectoryOfOneBlock) {
  HeldDirectory* held = nullptr;
  std::string name;
  ASSERT_TRUE(resolveDirectoryOf(dos("X").c_str(), held, name));
  ASSERT_LE(held->sizeWhenHeld, 4096);
  faults::reset();
  for (const bool present : {true, false}) {
    bool exists = !present;
    ASSERT_TRUE(existsUnderAnySpelling(*held, present ? "00Ab0001.pKT" : "00AB0002.PKT", exists,
                                       SpellingLookup::askedAgain));
    EXPECT_EQ(exists, present);
  }
  EXPECT_EQ(faults::callsSoFar(FaultPoint::readDirectory), 0u);
  EXPECT_GE(faults::callsSoFar(FaultPoint::stat), 32u);
}

// The names read for one lookup are read again for the next, so that a name another process gave
// a file meanwhile, under another spelling, is refused as the stats would refuse it.
TEST_F(HostPathTest, NamesReadForOneLookupAreNeverTheNextOnesAnswer) {
  HeldDirectory* held = nullptr;
  std::string name;
  ASSERT_TRUE(resolveDirectoryOf(dos("X").c_str(), held, name));
  ASSERT_LE(held->sizeWhenHeld, 4096);
  bool exists = true;
  ASSERT_TRUE(existsUnderAnySpelling(*held, "00AB0009.PKT", exists));
  EXPECT_FALSE(exists);
  support::writeFile(dir_ / "00aB0009.pKt", "meanwhile");
  ASSERT_TRUE(existsUnderAnySpelling(*held, "00AB0009.PKT", exists));
  EXPECT_TRUE(exists);
  ASSERT_EQ(unlink((dir_ / "00aB0009.pKt").c_str()), 0);
  ASSERT_TRUE(existsUnderAnySpelling(*held, "00AB0009.PKT", exists));
  EXPECT_FALSE(exists);
}

// A drop directory, written but never listed (mode 0333): its names cannot be read, so each
// spelling is asked for, and the answer is as right.
TEST_F(HostPathTest, ADirectoryThatCannotBeListedIsAskedForEachSpelling) {
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  support::writeFile(dir_ / "out/00ab0001.pkt", "waiting");
  ASSERT_EQ(chmod((dir_ / "out").c_str(), 0333), 0);
  bool couldNotSwitch = false;
  const bool right = ferrow::testing::runAsUnprivilegedUser(
      [&] {
        HeldDirectory* held = nullptr;
        std::string name;
        if (!resolveDirectoryOf(dos("out\\X").c_str(), held, name)) return false;
        if (held->sizeWhenHeld > 4096) return false;  // else the spellings are asked for anyway
        bool found = false;
        bool missing = true;
        return existsUnderAnySpelling(*held, "00AB0001.PKT", found) && found &&
               existsUnderAnySpelling(*held, "00AB0002.PKT", missing) && !missing;
      },
      couldNotSwitch);
  ASSERT_EQ(chmod((dir_ / "out").c_str(), 0755), 0);
  if (couldNotSwitch) GTEST_SKIP() << "cannot switch to an unprivileged user here";
  EXPECT_TRUE(right);
}

// A parent that may be searched but not listed (mode 0711, as home directories often are): the
// exact spelling works without reading it.
TEST_F(HostPathTest, ASearchOnlyParentWorksForTheExactSpelling) {
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir_ / "Out").c_str(), 0711), 0);
  bool couldNotSwitch = false;
  const bool found = ferrow::testing::runAsUnprivilegedUser(
      [&] {
        // As a user the directory does not let read; root reads every directory.
        HeldDirectory* held = nullptr;
        std::string name;
        std::string hostName;
        struct stat status {};
        bool exists = false;
        if (!resolveDirectoryOf(dos("Out\\Sub\\x.pkt").c_str(), held, name)) return false;
        if (!findEntry(*held, name, hostName, status, exists) || !exists) return false;
        // The folded spelling needs the names of Out, which the user may not read.
        if (resolveDirectoryOf(dos("Out\\SUB\\x.pkt").c_str(), held, name)) return false;
        return lastError() == kPermissionDenied;
      },
      couldNotSwitch);
  if (couldNotSwitch) GTEST_SKIP() << "cannot switch to an unprivileged user here";
  EXPECT_TRUE(found);
  ASSERT_EQ(chmod((dir_ / "Out").c_str(), 0755), 0);
}

// Names that must be found under any spelling, and names that must not: a name never matches a
// longer one it begins, only a to z fold (z included), and the all-upper-case spelling is one of
// the spellings. Each lookup is asked three ways: by probing the spellings of a short name, by the
// first scan of the directory's names, and through the index built when lookups repeat.
TEST(HostPathLookup, EverySpellingFindsItsOwnNameAndNoOther) {
  support::ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "outbound").c_str(), 0777), 0);
  for (const char* name :
       {"abcdefgh.pkt.old", "00AB0001.PKT", "zz000001.pkt", "ZzZzZzZz.zZz", "x[1].pkt", "AB.PKT"}) {
    support::writeFile(dir / name, name);
  }
  struct Lookup {
    const char* name;
    const char* found;  // the entry's own spelling; null: none
  };
  const std::vector<Lookup> lookups = {
      {"00ab0001.pkt", "00AB0001.PKT"},  // only the all-upper-case spelling exists
      {"00Ab0001.pKt", "00AB0001.PKT"},
      {"ZZ000001.PKT", "zz000001.pkt"},  // z folds like every other letter
      {"zZ000001.Pkt", "zz000001.pkt"},
      {"zzzzzzzz.zzz", "ZzZzZzZz.zZz"},
      {"ZZZZZZZZ.ZZZ", "ZzZzZzZz.zZz"},
      {"OUTBOUND", "outbound"},
      {"OUT", nullptr},  // a name is never found in a longer one that it begins
      {"OUTBOUNDS", nullptr},
      {"ABCDEFGH.PKT", nullptr},
      {"ABCDEFGH.PKT.OL", nullptr},
      {"ABCDEFGH.PKT.OLD", "abcdefgh.pkt.old"},
      {"AB.PK", nullptr},
      {"A.PKT", nullptr},
      {"X[1].PKT", "x[1].pkt"},
      {"X{1}.PKT", nullptr},  // '{' and '[' lie beside 'z' and 'Z' and fold to nothing
      {"YZ000001.PKT", nullptr},
  };
  const std::string unknown = "NOTHERE.PKT";
  for (const Lookup& c : lookups) {
    for (const char* way : {"probed", "scanned", "indexed"}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << way);
      forgetCachedDirectories();  // every lookup starts as a new run's first
      HeldDirectory* held = nullptr;
      std::string name;
      ASSERT_TRUE(resolveDirectoryOf((dir.path() + "\\" + c.name).c_str(), held, name));
      bool exists = c.found == nullptr;
      if (std::string(way) == "probed") {
        ASSERT_TRUE(existsUnderAnySpelling(*held, name, exists));
        EXPECT_EQ(exists, c.found != nullptr);
        continue;
      }
      struct stat status {};
      std::string hostName;
      if (std::string(way) == "indexed") {
        ASSERT_TRUE(findEntry(*held, unknown, hostName, status, exists));  // the one plain scan
        ASSERT_FALSE(exists);
        ASSERT_TRUE(existsUnderAnySpelling(*held, name, exists));
        EXPECT_EQ(exists, c.found != nullptr);
      }
      ASSERT_TRUE(findEntry(*held, name, hostName, status, exists));
      EXPECT_EQ(exists, c.found != nullptr);
      EXPECT_EQ(hostName, c.found != nullptr ? c.found : c.name);
    }
  }
}

// A run of many packets into one directory: the first 16 lookups of names of up to six letters
// ask for each spelling and read no directory; the 17th reads the directory's names once, and
// they answer every lookup after it. A name of seven letters reads them at once.
TEST(HostPathLookup, ShortNamesAreProbedSixteenTimesThenTheDirectoryIsReadOnce) {
  support::ScratchDir dir;
  constexpr int kPackets = 300;
  const auto packet = [](int i) {
    char name[16];
    std::snprintf(name, sizeof name, "0ABC%04d.PKT", i);  // six letters
    return std::string(name);
  };
  for (int i = 0; i < kPackets; ++i) {
    std::string onDisk = packet(i);
    if (i % 2 == 0) {
      for (char& c : onDisk) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    support::writeFile(dir / onDisk, "packet");
  }
  HeldDirectory* held = nullptr;
  std::string name;
  ASSERT_TRUE(resolveDirectoryOf((dir.path() + "\\X").c_str(), held, name));
  const unsigned readsBefore = directoryReadsSoFar();
  faults::reset();
  for (int lookup = 1; lookup <= 40; ++lookup) {
    SCOPED_TRACE(::testing::Message() << "lookup " << lookup);
    bool exists = false;
    ASSERT_TRUE(existsUnderAnySpelling(*held, packet(lookup * 7), exists));
    EXPECT_TRUE(exists);
    if (lookup < 17) {
      EXPECT_EQ(faults::callsSoFar(FaultPoint::readDirectory), 0u);
    } else if (lookup == 17) {
      EXPECT_GT(faults::callsSoFar(FaultPoint::readDirectory), 0u);
      faults::reset();  // counted afresh: no lookup after this one reads anything
    } else {
      EXPECT_EQ(faults::callsSoFar(FaultPoint::readDirectory), 0u);
    }
    EXPECT_EQ(directoryReadsSoFar(), readsBefore + (lookup < 17 ? 0 : 1));
  }

  forgetCachedDirectories();
  ASSERT_TRUE(resolveDirectoryOf((dir.path() + "\\X").c_str(), held, name));
  bool exists = false;
  ASSERT_TRUE(existsUnderAnySpelling(*held, "0ABCD001.PKT", exists));  // seven letters
  EXPECT_FALSE(exists);
  EXPECT_EQ(directoryReadsSoFar(), readsBefore + 2);
}

}  // namespace
}  // namespace platform
