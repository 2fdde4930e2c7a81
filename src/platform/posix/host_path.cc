#include "platform/posix/host_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/dos_error.h"
#include "platform/host_failure.h"
#include "platform/dos_error_table.h"
#include "platform/dos_name.h"
#include "platform/posix/allocation_failure.h"
#include "platform/posix/host_calls.h"

namespace platform {
namespace {

struct Holdings {
  // By identity, so that "out", "./out" and "/home/fido/out" share one listing and one process's
  // changes through any of them are seen through all.
  std::map<std::pair<dev_t, ino_t>, std::unique_ptr<HeldDirectory>> byIdentity;
  // By the host path as typed (separators made '/'), so that a later path in the same directory
  // opens nothing. The program never changes its working directory, so relative ones stay valid.
  std::unordered_map<std::string, HeldDirectory*> byPath;
  unsigned reads = 0;
};

Holdings& holdings() {
  static Holdings instance;
  return instance;
}

// False with lastError() set for what names no file on this host whatever the disk holds: no
// text, a wildcard (2), a drive letter (15).
bool namesAHostPath(const char* dosPath) {
  if (dosPath == nullptr || *dosPath == '\0' || std::strpbrk(dosPath, "*?") != nullptr) {
    return failWithDosError(kNoSuchFile);
  }
  if (isAsciiLetter(dosPath[0]) && dosPath[1] == ':') {
    setLastError(kInvalidDrive);  // a POSIX host has one tree and no drives
    return false;
  }
  return true;
}

// Takes `fd` (an O_PATH directory) into the holdings, or closes it when its directory is held
// already. Null with lastError() set when it cannot be identified.
HeldDirectory* hold(int fd) {
  struct stat status {};
  if (sys::fstat(fd, status) != 0) {
    const int error = errno;
    sys::close(fd);
    failWithHostError(error);
    return nullptr;
  }
  const std::pair<dev_t, ino_t> identity{status.st_dev, status.st_ino};
  HeldDirectory* held = nullptr;
  try {
    auto& slot = holdings().byIdentity[identity];
    if (!slot) slot.reset(new (std::nothrow) HeldDirectory);
    held = slot.get();
    if (held == nullptr) holdings().byIdentity.erase(identity);
  } catch (const std::bad_alloc&) {
  }
  if (held == nullptr) {
    sys::close(fd);
    failWithHostError(ENOMEM);
    return nullptr;
  }
  if (held->fd >= 0) {
    sys::close(fd);  // held already
    return held;
  }
  held->fd = fd;
  held->device = status.st_dev;
  held->inode = status.st_ino;
  held->sticky = (status.st_mode & S_ISVTX) != 0;
  held->owner = status.st_uid;
  return held;
}

// Opens the directory `path` relative to `at` (an O_PATH descriptor or AT_FDCWD) and holds it.
// Null with errno set (and lastError() from it) on failure.
HeldDirectory* openHeld(int at, const char* path) {
  const int fd = sys::openAt(at, path, O_PATH | O_DIRECTORY);
  if (fd < 0) {
    failWithHostError(errno);
    return nullptr;
  }
  return hold(fd);
}

// A name with at most this many letters is looked for under each of its spellings (a stat for each
// of 2^letters, a few microseconds apiece) rather than in its directory's names: a packet's name,
// "00AB0001.PKT", has five, and reading a directory of 5,000 entries costs about 2 ms of kernel
// time, more than a whole move. The first lookups of a run in a directory do so; later ones read
// its names once, which then answer every lookup of the run.
constexpr unsigned kMostLettersToProbe = 6;
constexpr unsigned kMostProbedLookups = 16;
constexpr std::size_t kMostLettersInADosName = 11;

unsigned letterCount(const std::string& name) {
  unsigned letters = 0;
  for (const char c : name) letters += isAsciiLetter(c) ? 1 : 0;
  return letters;
}

// Sets `exists` to whether `name` under any spelling of its letters a to z is an entry of
// `directory`, asking for every spelling in turn. False with lastError() set when one cannot be
// asked.
bool probeEverySpelling(const HeldDirectory& directory, const std::string& name, bool& exists) {
  exists = false;
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (isAsciiLetter(name[i])) letters.push_back(i);
  }
  // A DOS name has at most 11 letters; a longer name is no name this program gives a file.
  if (letters.size() > kMostLettersInADosName) return failWithHostError(ENAMETOOLONG);
  std::string spelling = name;
  for (unsigned long mask = 0; mask < (1ul << letters.size()); ++mask) {
    for (std::size_t k = 0; k < letters.size(); ++k) {
      const char c = name[letters[k]];
      spelling[letters[k]] = (mask >> k & 1) != 0 ? upperAscii(c) : lowerAscii(c);
    }
    struct stat status {};
    if (sys::statAt(directory.fd, spelling.c_str(), status, AT_SYMLINK_NOFOLLOW) == 0) {
      exists = true;
      return true;
    }
    if (errno != ENOENT) return failWithHostError(errno);
  }
  return true;
}

// Reads the names of `directory` unless read already. False with errno and lastError() set.
bool readListing(HeldDirectory& directory) {
  if (directory.listed) return true;
  ++holdings().reads;
  const int fd = openForListing(directory);
  if (fd < 0) return failWithHostError(errno);
  const bool read = directory.listing.read(fd);
  const int readError = errno;
  sys::close(fd);  // read-only: nothing depends on its answer
  errno = readError;
  if (!read) return failWithHostError(readError);
  directory.listed = true;
  return true;
}

// Walks `path` one component at a time from the root or the working directory, each component as
// typed first and folded only where that spelling does not exist.
HeldDirectory* walk(const std::string& path) {
  HeldDirectory* current = openHeld(AT_FDCWD, path[0] == '/' ? "/" : ".");
  std::size_t start = 0;
  while (current != nullptr && start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    const int fd = sys::openAt(current->fd, component.c_str(), O_PATH | O_DIRECTORY);
    if (fd >= 0) {
      current = hold(fd);
      continue;
    }
    if (errno != ENOENT || component == "." || component == "..") {
      failWithHostError(errno);
      return nullptr;
    }
    if (!readListing(*current)) return nullptr;
    const char* found = current->listing.find(component.c_str());
    if (found == nullptr || std::strcmp(found, component.c_str()) == 0) {
      setLastError(kNoSuchFile);
      return nullptr;
    }
    current = openHeld(current->fd, found);
  }
  return current;
}

// The held directory that the host path `path` ("" for the working directory) names.
HeldDirectory* heldDirectory(const std::string& path) {
  const std::string key = path.empty() ? "." : path;
  const auto known = holdings().byPath.find(key);
  if (known != holdings().byPath.end()) return known->second;
  HeldDirectory* directory = openHeld(AT_FDCWD, key.c_str());
  if (directory == nullptr && errno == ENOENT) directory = walk(key);
  if (directory == nullptr) return nullptr;  // a file on the way is ENOTDIR: 2, as missing
  try {
    holdings().byPath.emplace(key, directory);
  } catch (const std::bad_alloc&) {
    // Only a shortcut is lost: the next path in it walks again to the same held directory.
  }
  return directory;
}

std::string hostForm(const char* dosPath) {
  std::string path = dosPath;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace

bool resolveDirectoryOf(const char* dosPath, HeldDirectory*& directory, std::string& name) {
  return withoutThrowing([&] {
    directory = nullptr;
    name.clear();
    if (!namesAHostPath(dosPath)) return false;
    const std::string path = hostForm(dosPath);
    // "NAME" lies in the working directory, "/NAME" in the root.
    const std::size_t nameStart = directoryPartLength(dosPath);
    name = path.substr(nameStart);
    directory = heldDirectory(path.substr(0, nameStart));
    return directory != nullptr;
  });
}

bool resolveDirectory(const char* dosPath, HeldDirectory*& directory) {
  return withoutThrowing([&] {
    directory = nullptr;
    if (!namesAHostPath(dosPath)) return false;
    const std::string path = hostForm(dosPath);
    directory = heldDirectory(path);
    if (directory != nullptr) return true;
    // Something other than a directory under that name says so, rather than "not found".
    if (lastError() == kNoSuchFile) {
      HeldDirectory* parent = nullptr;
      std::string name;
      std::string trimmed = path;
      while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
      if (resolveDirectoryOf(trimmed.c_str(), parent, name) && !name.empty()) {
        std::string hostName;
        struct stat status {};
        bool exists = false;
        if (findEntry(*parent, name, hostName, status, exists) && exists &&
            !S_ISDIR(status.st_mode)) {
          return failWithDosError(kNotADirectory);
        }
      }
      setLastError(kNoSuchFile);
    }
    return false;
  });
}

bool findEntry(HeldDirectory& directory, const std::string& name, std::string& hostName,
               struct stat& status, bool& exists) {
  return withoutThrowing([&] {
    hostName = name;
    exists = false;
    if (namesNoEntry(name)) {
      return failWithDosError(kNoSuchFile);
    }
    if (sys::statAt(directory.fd, name.c_str(), status, AT_SYMLINK_NOFOLLOW) == 0) {
      exists = true;
      return true;
    }
    if (errno != ENOENT) return failWithHostError(errno);
    if (!readListing(directory)) return false;
    const char* found = directory.listing.find(name.c_str());
    if (found == nullptr || name == found) return true;
    if (sys::statAt(directory.fd, found, status, AT_SYMLINK_NOFOLLOW) != 0) {
      // Gone since the read: as good as never there.
      return errno == ENOENT || failWithHostError(errno);
    }
    hostName = found;
    exists = true;
    return true;
  });
}

bool findPath(const char* dosPath, HeldDirectory*& directory, std::string& hostName,
              struct stat& status, bool& exists) {
  std::string name;
  exists = false;
  return resolveDirectoryOf(dosPath, directory, name) &&
         findEntry(*directory, name, hostName, status, exists);
}

bool findExisting(const char* dosPath, HeldDirectory*& directory, std::string& hostName,
                  struct stat& status) {
  bool exists = false;
  if (!findPath(dosPath, directory, hostName, status, exists)) return false;
  if (!exists) {
    return failWithDosError(kNoSuchFile);
  }
  return true;
}

bool existsUnderAnySpelling(HeldDirectory& directory, const std::string& name, bool& exists) {
  return withoutThrowing([&] {
    exists = false;
    if (!directory.listed && letterCount(name) <= kMostLettersToProbe &&
        directory.probedLookups < kMostProbedLookups) {
      ++directory.probedLookups;
      return probeEverySpelling(directory, name, exists);
    }
    const int before = lastError();
    if (readListing(directory)) {
      exists = directory.listing.find(name.c_str()) != nullptr;
      return true;
    }
    // A drop directory that may be written but not listed can still be asked for each spelling.
    if (errno != EACCES) return false;
    setLastError(before);
    return probeEverySpelling(directory, name, exists);
  });
}

void noteAdded(HeldDirectory& directory, const std::string& name) {
  directory.absentBeforeCopy.clear();
  if (directory.listed && !directory.listing.added(name.c_str())) {
    // Names that can no longer be kept current are read again when next needed.
    directory.listing.forget();
    directory.listed = false;
  }
}

void noteRemoved(HeldDirectory& directory, const std::string& name) {
  if (directory.listed) directory.listing.removed(name.c_str());
}

int openForListing(const HeldDirectory& directory) {
  return sys::openAt(directory.fd, ".", O_RDONLY | O_DIRECTORY);
}

unsigned directoryReadsSoFar() { return holdings().reads; }

void forgetHeldDirectories() {
  for (auto& entry : holdings().byIdentity) ::close(entry.second->fd);
  holdings().byIdentity.clear();
  holdings().byPath.clear();
}

}  // namespace platform
