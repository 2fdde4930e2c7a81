#include "platform/host_path_posix.h"

#include <dirent.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "platform/dos_error.h"
#include "platform/files.h"

namespace platform {
namespace {

// A directory by identity, not by spelling, so that "out", "./out" and "/home/fido/out" share one
// listing and one process's changes through any of them are seen through all.
struct DirectoryId {
  dev_t device;
  ino_t inode;
  bool operator<(const DirectoryId& other) const {
    return device != other.device ? device < other.device : inode < other.inode;
  }
};

// The host names of one directory, grouped by folded name. A group is a std::set, so its names
// are in byte order and its first one is the folded match that wins; the exact names are the
// groups' members.
using Listing = std::unordered_map<std::string, std::set<std::string>>;

std::map<DirectoryId, Listing>& listings() {
  static std::map<DirectoryId, Listing> cache;
  return cache;
}

// Only a to z fold: DOS upper-cases no other byte, and folding more would make names such as
// "[1]" and "{1}" one file.
std::string folded(const std::string& name) {
  std::string result = name;
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

bool passesUnchanged(const std::string& component) {
  return component.empty() || component == "." || component == "..";
}

void addName(Listing& listing, const std::string& name) { listing[folded(name)].insert(name); }

void removeName(Listing& listing, const std::string& name) {
  const auto group = listing.find(folded(name));
  if (group == listing.end()) return;
  group->second.erase(name);
  if (group->second.empty()) listing.erase(group);
}

// The exact spelling when present, else the first folded match; null when there is none.
const std::string* match(const Listing& listing, const std::string& name) {
  const auto group = listing.find(folded(name));
  if (group == listing.end()) return nullptr;
  const auto exact = group->second.find(name);
  return exact != group->second.end() ? &*exact : &*group->second.begin();
}

// Identifies the directory at `hostDirectory`; false with lastError() set (2 when it is missing or
// not a directory).
bool identifyDirectory(const std::string& hostDirectory, DirectoryId& id) {
  struct stat status {};
  if (stat(hostDirectory.c_str(), &status) != 0) {
    setLastHostError(errno);
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    setLastHostError(ENOTDIR);
    return false;
  }
  id = DirectoryId{status.st_dev, status.st_ino};
  return true;
}

// Reads every name of the directory; false with errno set when it cannot be read whole.
bool scanDirectory(const std::string& hostDirectory, Listing& listing) {
  DIR* directory = opendir(hostDirectory.c_str());
  if (directory == nullptr) return false;
  int readError = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(directory);
    if (entry == nullptr) {
      readError = errno;
      break;
    }
    const std::string name = entry->d_name;
    if (name != "." && name != "..") addName(listing, name);
  }
  closedir(directory);
  errno = readError;
  return readError == 0;
}

// Looks `name` up in the directory at `hostDirectory`. The directory is scanned on first use, and
// once more on a miss, since the entry may have appeared behind this process's back. Returns false
// with lastError() set when the directory is missing or unreadable; otherwise `hostName` is null
// when there is no such entry.
bool lookUp(const std::string& hostDirectory, const std::string& name,
            const std::string*& hostName) {
  DirectoryId id{};
  if (!identifyDirectory(hostDirectory, id)) return false;
  const auto cached = listings().find(id);
  if (cached != listings().end()) {
    hostName = match(cached->second, name);
    if (hostName != nullptr) return true;
  }
  Listing fresh;
  if (!scanDirectory(hostDirectory, fresh)) {
    setLastHostError(errno);
    return false;
  }
  Listing& listing = listings()[id] = std::move(fresh);
  hostName = match(listing, name);
  return true;
}

// The cached listing of the directory that holds the last component of `hostPath`, with that
// component in `name`; null when the directory is not cached or the name is no plain name.
Listing* cachedListingFor(const std::string& hostPath, std::string& name) {
  const std::size_t slash = hostPath.rfind('/');
  name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  if (passesUnchanged(name)) return nullptr;
  struct stat status {};
  if (stat(hostParentDirectory(hostPath).c_str(), &status) != 0) return nullptr;
  const auto cached = listings().find(DirectoryId{status.st_dev, status.st_ino});
  return cached == listings().end() ? nullptr : &cached->second;
}

// False with lastError() set for what names no file on this host whatever the disk holds: no
// text, a wildcard (2), a drive letter (15).
bool namesAHostPath(const char* dosPath) {
  if (dosPath == nullptr || *dosPath == '\0' || std::strpbrk(dosPath, "*?") != nullptr) {
    setLastError(kNoSuchFile);
    return false;
  }
  const char first = dosPath[0];
  if (((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')) && dosPath[1] == ':') {
    setLastError(kInvalidDrive);  // a POSIX host has one tree and no drives
    return false;
  }
  return true;
}

}  // namespace

bool resolveHostPath(const char* dosPath, std::string& hostPath, bool* exists) {
  hostPath.clear();
  if (exists != nullptr) *exists = false;
  if (!namesAHostPath(dosPath)) return false;
  std::string path = dosPath;
  std::replace(path.begin(), path.end(), '\\', '/');

  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const bool last = slash == std::string::npos;
    const std::string component = path.substr(start, last ? std::string::npos : slash - start);
    if (passesUnchanged(component)) {
      hostPath += component;
      if (last && exists != nullptr) {
        struct stat status {};
        *exists = lstat(hostPath.c_str(), &status) == 0;
      }
    } else {
      const std::string* hostName = nullptr;
      if (!lookUp(hostPath.empty() ? "." : hostPath, component, hostName)) {
        hostPath.clear();
        return false;
      }
      if (hostName == nullptr && !last) {
        setLastError(kNoSuchFile);
        hostPath.clear();
        return false;
      }
      // A name that does not exist yet keeps the spelling given: the one the new file gets.
      hostPath += hostName != nullptr ? *hostName : component;
      if (last && exists != nullptr) *exists = hostName != nullptr;
    }
    if (last) return true;
    hostPath += '/';
    start = slash + 1;
  }
}

std::string hostParentDirectory(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : hostPath.substr(0, slash);
}

void noteCreated(const std::string& hostPath) {
  std::string name;
  if (Listing* listing = cachedListingFor(hostPath, name)) addName(*listing, name);
}

void noteRemoved(const std::string& hostPath) {
  std::string name;
  if (Listing* listing = cachedListingFor(hostPath, name)) removeName(*listing, name);
}

void noteRenamed(const std::string& fromHostPath, const std::string& toHostPath) {
  noteRemoved(fromHostPath);
  noteCreated(toHostPath);
}

void forgetCachedDirectories() { listings().clear(); }

bool resolveHostDirectory(const char* dosPath, std::string& hostDirectory, std::string& name) {
  hostDirectory.clear();
  name.clear();
  if (!namesAHostPath(dosPath)) return false;
  const std::string path = dosPath;
  const std::size_t separator = path.find_last_of("\\/");
  const std::string directory =
      separator == std::string::npos ? "." : path.substr(0, separator == 0 ? 1 : separator);
  if (!resolveHostPath(directory.c_str(), hostDirectory, nullptr)) return false;
  name = separator == std::string::npos ? path : path.substr(separator + 1);
  return true;
}

bool makeTemporaryName(const std::string& hostDirectory, const std::string& name,
                       TemporaryName& temporary) {
  temporary.hostPath[0] = '\0';
  if (passesUnchanged(name)) {
    setLastHostError(EISDIR);
    return false;
  }

  static constexpr char kSuffixLetters[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  constexpr std::size_t kSuffixLength = 6;
  unsigned char random[kSuffixLength];
  ssize_t got = -1;
  do {
    got = getrandom(random, sizeof random, 0);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof random)) {
    setLastHostError(got < 0 ? errno : EAGAIN);
    return false;
  }
  char suffix[kSuffixLength + 1];
  for (std::size_t i = 0; i < kSuffixLength; ++i) {
    suffix[i] = kSuffixLetters[random[i] % (sizeof kSuffixLetters - 1)];
  }
  suffix[kSuffixLength] = '\0';

  // Hidden, and ending in the suffix rather than in the packet's extension, so that a processor
  // that takes *.PKT never takes a copy that is still being written, nor one a crash left behind.
  const int length = std::snprintf(temporary.hostPath, sizeof temporary.hostPath, "%s/.%s.%s",
                                   hostDirectory.c_str(), name.c_str(), suffix);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof temporary.hostPath) {
    temporary.hostPath[0] = '\0';
    setLastHostError(ENAMETOOLONG);
    return false;
  }
  return true;
}

}  // namespace platform
