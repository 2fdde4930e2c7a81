// Splitting DOS paths into drive, directory, name and extension, and merging them back.
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr char kUntouched = '#';
constexpr std::size_t kSlack = 8;

// A part buffer with room behind it, to show that nothing is written past its size.
template <std::size_t Size>
struct GuardedBuffer {
  char bytes[Size + kSlack];
  GuardedBuffer() { std::memset(bytes, kUntouched, sizeof bytes); }
  char* data() { return bytes; }
  bool terminated() const { return std::memchr(bytes, '\0', Size) != nullptr; }
  std::string text() const { return terminated() ? std::string(bytes) : std::string(); }
  bool slackUntouched() const {
    for (std::size_t i = Size; i < sizeof bytes; ++i) {
      if (bytes[i] != kUntouched) return false;
    }
    return true;
  }
};

struct SplitCase {
  std::string path;
  std::string drive, dir, name, ext;
  unsigned flags;
  unsigned cut;
};

std::vector<SplitCase> splitCases() {
  const std::string dir64 = std::string(64, 'D');
  const std::string a60 = std::string(60, 'A');
  return {
      {"C:\\FIDO\\A.PKT", "C:", "\\FIDO\\", "A", ".PKT",
       kDrive | kDirectory | kFileName | kExtension, 0},
      {"a.pkt", "", "", "a", ".pkt", kFileName | kExtension, 0},
      {"OUT\\", "", "OUT\\", "", "", kDirectory, 0},
      {"C:OUT.PKT", "C:", "", "OUT", ".PKT", kDrive | kFileName | kExtension, 0},
      {"/home/fido\\A.PKT", "", "/home/fido\\", "A", ".PKT", kDirectory | kFileName | kExtension,
       0},
      {"  lead.pkt", "", "", "lead", ".pkt", kFileName | kExtension, 0},
      {"dir/.", "", "dir/.", "", "", kDirectory, 0},
      {"..", "", "..", "", "", kDirectory, 0},
      {"OUT\\..", "", "OUT\\..", "", "", kDirectory, 0},
      {"C:.", "C:", ".", "", "", kDrive | kDirectory, 0},
      // Three dots are a name, not a directory.
      {"...", "", "", "..", ".", kFileName | kExtension, 0},
      // A colon past the start is an ordinary character; a digit is no drive letter.
      {"x:y:z", "x:", "", "y:z", "", kDrive | kFileName, 0},
      {"1:X", "", "", "1:X", "", kFileName, 0},
      {":A", "", "", ":A", "", kFileName, 0},
      {"*.PKT", "", "", "*", ".PKT", kWildcards | kFileName | kExtension, 0},
      {"C:\\OUT\\00AB????.P?T", "C:", "\\OUT\\", "00AB????", ".P?T",
       kWildcards | kDrive | kDirectory | kFileName | kExtension, 0},
      // A wildcard in the directory is not the file's.
      {"C:\\*\\A.PKT", "C:", "\\*\\", "A", ".PKT", kDrive | kDirectory | kFileName | kExtension, 0},
      {"NAME", "", "", "NAME", "", kFileName, 0},
      {".PKT", "", "", "", ".PKT", kExtension, 0},
      {"A.", "", "", "A", ".", kFileName | kExtension, 0},
      {"A.B.C", "", "", "A.B", ".C", kFileName | kExtension, 0},
      // A dot in a directory does not start the extension.
      {"C:\\DIR.X\\NAME", "C:", "\\DIR.X\\", "NAME", "", kDrive | kDirectory | kFileName, 0},
      {"", "", "", "", "", 0, 0},
      {"   ", "", "", "", "", 0, 0},
      {"C:", "C:", "", "", "", kDrive, 0},
      {"\\", "", "\\", "", "", kDirectory, 0},
      {"\\\\", "", "\\\\", "", "", kDirectory, 0},
      // Parts at their limits fit; one character more is cut, and the cut says which.
      {"ABCDEFGH.PKT", "", "", "ABCDEFGH", ".PKT", kFileName | kExtension, 0},
      {"ABCDEFGHI.PKT", "", "", "ABCDEFGH", ".PKT", kFileName | kExtension, kFileName},
      {"A.PKTX", "", "", "A", ".PKT", kFileName | kExtension, kExtension},
      {"\\" + dir64.substr(1) + "\\A", "", "\\" + dir64.substr(1) + "\\", "A", "",
       kDirectory | kFileName, 0},
      {"\\" + dir64 + "\\A", "", ("\\" + dir64 + "\\").substr(0, 65), "A", "",
       kDirectory | kFileName, kDirectory},
      // Of 100 characters only the first 80 are looked at: the name is cut there, and the
      // extension beyond is never seen.
      {"C:\\" + a60 + "\\" + std::string(32, 'B') + ".PKT", "C:", "\\" + a60 + "\\", "BBBBBBBB", "",
       kDrive | kDirectory | kFileName, kFileName | kPathTooLong},
      {std::string(80, 'A'), "", "", "AAAAAAAA", "", kFileName, kFileName},
      {std::string(81, 'A'), "", "", "AAAAAAAA", "", kFileName, kFileName | kPathTooLong},
      // Leading spaces are not counted.
      {"    " + std::string(80, 'A'), "", "", "AAAAAAAA", "", kFileName, kFileName},
      // A wildcard in the part of the name beyond its buffer still counts.
      {"ABCDEFGHI*.PKT", "", "", "ABCDEFGH", ".PKT", kWildcards | kFileName | kExtension,
       kFileName},
  };
}

TEST(PathSplit, PartsFlagsAndCuts) {
  for (const SplitCase& c : splitCases()) {
    SCOPED_TRACE("path \"" + c.path + "\"");
    GuardedBuffer<kMaxDrive> drive;
    GuardedBuffer<kMaxDir> dir;
    GuardedBuffer<kMaxFile> name;
    GuardedBuffer<kMaxExt> ext;
    unsigned cut = 0xFFFF;
    const unsigned flags =
        splitPath(c.path.c_str(), drive.data(), dir.data(), name.data(), ext.data(), &cut);
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(cut, c.cut);
    ASSERT_TRUE(drive.terminated() && dir.terminated() && name.terminated() && ext.terminated());
    EXPECT_EQ(drive.text(), c.drive);
    EXPECT_EQ(dir.text(), c.dir);
    EXPECT_EQ(name.text(), c.name);
    EXPECT_EQ(ext.text(), c.ext);
    EXPECT_TRUE(drive.slackUntouched() && dir.slackUntouched() && name.slackUntouched() &&
                ext.slackUntouched());
  }
}

// The driver asks for only some parts; the rest must not be written, and a cut is still reported
// for a part it did not ask for, so it can refuse a name that would be cut later.
TEST(PathSplit, NullBuffersAreSkippedButStillMeasured) {
  GuardedBuffer<kMaxDir> dir;
  GuardedBuffer<kMaxExt> ext;
  unsigned cut = 0;
  const unsigned flags =
      splitPath("C:\\OUT\\LONGNAMEX.PKT", nullptr, dir.data(), nullptr, ext.data(), &cut);
  EXPECT_EQ(flags, kDrive | kDirectory | kFileName | kExtension);
  EXPECT_EQ(cut, unsigned{kFileName});
  EXPECT_EQ(dir.text(), "\\OUT\\");
  EXPECT_EQ(ext.text(), ".PKT");

  EXPECT_EQ(splitPath("A.PKT", nullptr, nullptr, nullptr, nullptr), kFileName | kExtension);
}

TEST(PathSplit, NullPathIsEmpty) {
  GuardedBuffer<kMaxDrive> drive;
  GuardedBuffer<kMaxDir> dir;
  GuardedBuffer<kMaxFile> name;
  GuardedBuffer<kMaxExt> ext;
  unsigned cut = 0xFFFF;
  EXPECT_EQ(splitPath(nullptr, drive.data(), dir.data(), name.data(), ext.data(), &cut), 0u);
  EXPECT_EQ(cut, 0u);
  EXPECT_EQ(drive.text() + dir.text() + name.text() + ext.text(), "");
}

struct MergeCase {
  const char* drive;
  const char* dir;
  const char* name;
  const char* ext;
  std::string expected;
};

TEST(PathMerge, JoinsPartsWithTheirSeparators) {
  const std::vector<MergeCase> cases = {
      {"C:", "\\FIDO\\", "A", ".PKT", "C:\\FIDO\\A.PKT"},
      {"C", "\\FIDO", "A", "PKT", "C:\\FIDO\\A.PKT"},
      {"", "OUT\\", "A", ".PKT", "OUT\\A.PKT"},
      {"", "OUT", "A", ".PKT", "OUT\\A.PKT"},
      {"", "/home/fido/", "A", ".PKT", "/home/fido/A.PKT"},
      {"", "/home/fido", "A", ".PKT", "/home/fido\\A.PKT"},
      {"C:", "\\", "A", ".PKT", "C:\\A.PKT"},
      {"D:", "", "X", "", "D:X"},
      {"", "..", "A", "", "..\\A"},
      {"", "", "NAME", "", "NAME"},
      {"", "", "", ".PKT", ".PKT"},
      {"", "", "", "", ""},
      {nullptr, nullptr, nullptr, nullptr, ""},
      {nullptr, "OUT", nullptr, "PKT", "OUT\\.PKT"},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE("expecting \"" + c.expected + "\"");
    GuardedBuffer<kMaxPath> path;
    EXPECT_TRUE(mergePath(path.data(), kMaxPath, c.drive, c.dir, c.name, c.ext));
    ASSERT_TRUE(path.terminated());
    EXPECT_EQ(path.text(), c.expected);
    EXPECT_TRUE(path.slackUntouched());
  }
}

struct FitCase {
  std::string drive, dir, name, ext;
  std::size_t size;
  bool fits;
};

// A merged path that would not fit is refused whole, never cut; the separators it adds count.
TEST(PathMerge, RefusesWhatDoesNotFit) {
  const std::string dir65 = "\\" + std::string(63, 'D') + "\\";  // C: + 65 + 8 + 4 = 79
  const std::string dir65NoSlash = "\\" + std::string(64, 'D');  // gains a backslash: 80
  const std::vector<FitCase> cases = {
      {"C:", dir65, "NNNNNNNN", ".PKT", kMaxPath, true},
      {"C", dir65, "NNNNNNNN", ".PKT", kMaxPath, true},
      {"C:", dir65NoSlash, "NNNNNNNN", ".PKT", kMaxPath, false},
      {"C:", dir65, "NNNNNNNN", "PKTX", kMaxPath, false},
      {"C:", dir65 + "E", "NNNNNNNN", ".PKT", kMaxPath, false},
      {"", "", "A", "", 2, true},
      {"", "", "AB", "", 2, false},
      {"", "", "", "", 1, true},
      {"", "", "A", "", 1, false},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.drive + c.dir + c.name + c.ext + " in " + std::to_string(c.size));
    std::vector<char> path(c.size + kSlack, kUntouched);
    EXPECT_EQ(mergePath(path.data(), c.size, c.drive.c_str(), c.dir.c_str(), c.name.c_str(),
                        c.ext.c_str()),
              c.fits);
    if (c.fits) {
      EXPECT_EQ(std::strlen(path.data()), c.size - 1);
    } else {
      EXPECT_EQ(path[0], '\0');
    }
    for (std::size_t i = c.size; i < path.size(); ++i) ASSERT_EQ(path[i], kUntouched) << i;
  }
}

TEST(PathMerge, ZeroSizeWritesNothing) {
  char path[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
  EXPECT_FALSE(mergePath(path, 0, "", "", "", ""));
  EXPECT_EQ(path[0], kUntouched);
  EXPECT_FALSE(mergePath(nullptr, kMaxPath, "C:", "\\", "A", ".PKT"));
}

// What the driver does with every packet: split a source, merge its name into the output path.
TEST(PathSplitMerge, SplitPartsMergeBack) {
  for (const char* source : {"C:\\FIDO\\00AB0001.PKT", "OUT\\A.PKT", "C:OUT.PKT", "NAME", "\\"}) {
    SCOPED_TRACE(source);
    char drive[kMaxDrive], dir[kMaxDir], name[kMaxFile], ext[kMaxExt], path[kMaxPath];
    splitPath(source, drive, dir, name, ext);
    ASSERT_TRUE(mergePath(path, sizeof path, drive, dir, name, ext));
    EXPECT_STREQ(path, source);
  }
}

}  // namespace
}  // namespace platform
