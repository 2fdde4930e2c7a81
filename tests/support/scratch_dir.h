// Throwaway directories and files for tests that move real packets.
#pragma once

#include <string>

namespace ferrow::testing {

// Where the tests' scratch directories go: below scratchParent() (a disk), and for a move across
// two file systems one side below secondScratchParent() (another file system). They are /tmp and
// /dev/shm unless the environment names other directories in FERROW_TEST_DIR and
// FERROW_TEST_SECOND_DIR: tests/filesystems/run.sh points one or the other at the file system
// under test, so that between the two every test's output lands on it. A test whose premise such
// a file system cannot hold skips and says why; the tests check the same things wherever their
// directories are.
const std::string& scratchParent();
const std::string& secondScratchParent();

// A new empty directory below `parent`, removed with all it holds when the object goes.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& parent = scratchParent());
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// True when the two directories lie on different file systems.
bool onDifferentFileSystems(const std::string& a, const std::string& b);

// Empty when the two directories lie on different file systems; otherwise why not, naming both,
// for a skip message (FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM in second_file_system.h).
std::string whyNotTwoFileSystems(const std::string& a, const std::string& b);

// Empty when a hard link can be made in `directory`; otherwise why not, for a skip message.
std::string whyNoHardLinks(const std::string& directory);

// Empty when a file keeps its inode number under a second name (a hard link) made in
// `directory`, or where no hard link can be made; otherwise why not, for a skip message. Some
// network file systems number names, not files: there a rename by link and unlink cannot be told
// from a copy by the inode.
std::string whyInodeNumbersDoNotFollowAFile(const std::string& directory);

// Empty when a copy into `directory` must be synced before it takes its name; otherwise why not
// (a file system in memory, which a power cut empties anyway), for a skip message.
std::string whyACopyThereIsNeverSynced(const std::string& directory);

// Writes `contents` to `path`, replacing it.
void writeFile(const std::string& path, const std::string& contents);

// The whole contents of `path`; `exists` (when given) tells whether it could be read.
std::string readFile(const std::string& path, bool* exists = nullptr);

bool fileExists(const std::string& path);

// The names in a directory, sorted, without "." and "..".
std::string listDir(const std::string& path);

// `size` bytes of a pattern that no shifted or truncated copy matches.
std::string patternBytes(std::size_t size, unsigned seed = 1);

}  // namespace ferrow::testing
