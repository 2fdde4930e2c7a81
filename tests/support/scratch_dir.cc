/*
 * Makes and removes temporary directories, probes what file systems can do, and reads, writes and
 * lists files. A probe answers with an empty string or with a reason fit to show, and two of them
 * share one attempt at a hard link. The parent directories are read from the environment at first
 * use and then kept. Failing to create a directory or open a file for writing throws, whereas
 * reading or listing something absent gives an empty string.
 */
#include "tests/support/scratch_dir.h"

#include <dirent.h>
#include <ftw.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace ferrow::testing {
namespace {

std::string fromEnvironment(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // A variable set to nothing counts as unset, so the fallback is used.
  return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

const std::string& scratchParent() {
  static const std::string parent = fromEnvironment("FERROW_TEST_DIR", "/tmp");
  return parent;
}

const std::string& secondScratchParent() {
  static const std::string parent = fromEnvironment("FERROW_TEST_SECOND_DIR", "/dev/shm");
  return parent;
}

ScratchDir::ScratchDir(const std::string& parent) {
  std::string pattern = parent + "/ferrow-test-XXXXXX";
  // mkdtemp writes the chosen name over the Xs, so it needs a writable buffer with its own
  // terminating null.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed in " + parent);
  path_ = buffer.data();
}

ScratchDir::~ScratchDir() {
  // FTW_DEPTH visits contents before their directory, which remove() could not delete while full;
  // FTW_PHYS removes a symbolic link itself instead of following it. At most 16 directories are
  // held open during the walk.
  nftw(
      path_.c_str(),
      [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

bool onDifferentFileSystems(const std::string& a, const std::string& b) {
  // Also false when either directory cannot be examined, because that gives a reason too.
  return whyNotTwoFileSystems(a, b).empty();
}

std::string whyNotTwoFileSystems(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  if (stat(a.c_str(), &sa) != 0) return "cannot stat " + a + ": " + std::strerror(errno);
  if (stat(b.c_str(), &sb) != 0) return "cannot stat " + b + ": " + std::strerror(errno);
  if (sa.st_dev != sb.st_dev) return "";
  return a + " and " + b + " are one file system here";
}

namespace {

// Makes a file and a hard link to it in `directory`, then removes both. Returns the link's errno
// (0 when it was made); `sameInode` tells whether both names showed one inode number.
int probeHardLink(const std::string& directory, bool& sameInode) {
  const std::string first = directory + "/.link-probe";
  const std::string second = directory + "/.link-probe-link";
  writeFile(first, "probe");
  // errno is saved at once, before the stat and unlink calls below can change it.
  const int error = link(first.c_str(), second.c_str()) == 0 ? 0 : errno;
  struct stat a {};
  struct stat b {};
  sameInode = error == 0 && stat(first.c_str(), &a) == 0 && stat(second.c_str(), &b) == 0 &&
              a.st_ino == b.st_ino;
  ::unlink(second.c_str());
  ::unlink(first.c_str());
  return error;
}

}  // namespace

std::string whyNoHardLinks(const std::string& directory) {
  bool sameInode = false;
  const int error = probeHardLink(directory, sameInode);
  if (error == 0) return "";
  return "no hard link can be made on the file system of " + directory + " (" +
         std::strerror(error) + ")";
}

std::string whyInodeNumbersDoNotFollowAFile(const std::string& directory) {
  bool sameInode = false;
  // The probe must stand left of ||, as it fills sameInode, which is read after it.
  if (probeHardLink(directory, sameInode) != 0 || sameInode) return "";
  return "a hard link gets an inode number of its own on the file system of " + directory;
}

std::string whyACopyThereIsNeverSynced(const std::string& directory) {
  struct statfs status {};
  // A directory that cannot be examined gives no reason to skip.
  if (statfs(directory.c_str(), &status) != 0) return "";
  if (status.f_type != TMPFS_MAGIC && status.f_type != RAMFS_MAGIC) return "";
  return directory +
         " is in memory: a copy there takes no data barrier, its one sync is the "
         "directory's";
}

void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path, bool* exists) {
  std::ifstream in(path, std::ios::binary);
  // Taken right after opening, so an empty file still counts as existing.
  if (exists != nullptr) *exists = static_cast<bool>(in);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool fileExists(const std::string& path) {
  struct stat s {};
  // lstat does not follow links, so a symbolic link with a missing target counts as existing.
  return lstat(path.c_str(), &s) == 0;
}

std::string listDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
  return joined;
}

std::string patternBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  // Unsigned arithmetic wraps, so each seed gives the same bytes on every run: seed 1 starts the
  // state at 2654435762 and yields 0x5F first. The byte comes from bits 16 to 23 because the
  // lowest bits of such a generator repeat soon, the lowest eight after 256 steps.
  unsigned state = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(state >> 16);
  }
  return bytes;
}

}  // namespace ferrow::testing
