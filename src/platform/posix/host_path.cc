#include "platform/posix/host_path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "platform/posix/directory_stamp.h"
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

// A directory's listing and what decides whether a miss may be answered from it.
//
// Reading a directory costs time in proportion to its entries, and every new destination is a
// miss, so rescanning on every miss would make N new packets in a directory of M cost O(N * M).
// A miss therefore rescans only when the directory may have changed behind this process's back:
// when its stamp differs from the one recorded, or when the listing is not `complete`.
//
// This process's own changes update the names, and a create or a rename into the directory also
// records the stamp the directory has right after it, since the process knows what it changed (a
// delete records none: noteRemoved()). That cannot tell its own change from one someone else made
// between the lookup before it and the stat after it, nor, on a file system with coarse
// timestamps, from one made later in the same tick (a kernel with fine-grained timestamps gives a
// change that follows a stat a time of its own); such a name is found on the next rescan only. We
// accept that: the window is about the one any lookup has before the host call that uses it, and
// such a miss destroys nothing, since a rename never replaces and a copy replaces only the exact
// spelling, as it would have anyway, or else puts a second spelling beside the one it missed.
struct CachedDirectory {
  Listing names;
  DirectoryStamp stamp;  // the directory as last seen: at the scan, or after an own change
  bool stampAfterOwnChange = false;
  // The names hold every entry, and any change made by someone else since `stamp` must show in a
  // later stamp: the scan read a settled directory (directory_stamp_posix.h), or one exactly as an
  // own change had left it. Cleared as soon as a lookup sees another stamp.
  bool complete = false;
};

std::map<DirectoryId, CachedDirectory>& listings() {
  static std::map<DirectoryId, CachedDirectory> cache;
  return cache;
}

unsigned& scanCount() {
  static unsigned count = 0;
  return count;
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

DirectoryId idOf(const DirectoryStamp& stamp) { return DirectoryId{stamp.device, stamp.inode}; }

// The stamp of the directory at `hostDirectory`; false with lastError() set (2 when it is missing
// or not a directory).
bool stampDirectory(const std::string& hostDirectory, DirectoryStamp& stamp) {
  struct stat status {};
  if (stat(hostDirectory.c_str(), &status) != 0) {
    setLastHostError(errno);
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    setLastHostError(ENOTDIR);
    return false;
  }
  stamp = stampOf(status);
  return true;
}

// Reads every name of the directory into `scanned`, with its stamp as it was before the first name
// was read; `previous` is what the cache held (null for a first scan). False with errno set when
// the directory cannot be read whole.
bool scanDirectory(const std::string& hostDirectory, const CachedDirectory* previous,
                   CachedDirectory& scanned) {
  // The clock before the stamp, the stamp before the names: whatever changed before the stat is
  // in the names, and whatever changes after it shows in a later stamp unless it falls into the
  // tick the stamp's own time lies in (directory_stamp_posix.h).
  timespec startedAt{};
  const bool clockRead = clock_gettime(CLOCK_REALTIME, &startedAt) == 0;
  ++scanCount();
  DIR* directory = opendir(hostDirectory.c_str());
  if (directory == nullptr) return false;
  struct stat status {};
  if (fstat(dirfd(directory), &status) != 0) {
    const int statError = errno;
    closedir(directory);
    errno = statError;
    return false;
  }
  scanned.stamp = stampOf(status);
  int readError = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(directory);
    if (entry == nullptr) {
      readError = errno;
      break;
    }
    const std::string name = entry->d_name;
    if (name != "." && name != "..") addName(scanned.names, name);
  }
  closedir(directory);
  // A directory just as this process's own change left it counts as settled: the change is
  // known, and the window it leaves is the one every own change has (CachedDirectory).
  const bool asLeft = previous != nullptr && previous->stampAfterOwnChange &&
                      sameStamp(previous->stamp, scanned.stamp);
  scanned.complete = asLeft || (clockRead && stampIsSettled(scanned.stamp, startedAt));
  errno = readError;
  return readError == 0;
}

// Looks `name` up in the directory at `hostDirectory`, whose stamp is `seen` (just taken). The
// directory is scanned on first use, and again on a miss when it may have changed since
// (CachedDirectory), since the entry may have appeared behind this process's back. Returns false
// with lastError() set when the directory is unreadable; otherwise `hostName` is null when there
// is no such entry.
bool lookUp(const std::string& hostDirectory, const DirectoryStamp& seen, const std::string& name,
            const std::string*& hostName) {
  CachedDirectory* cached = nullptr;
  const auto found = listings().find(idOf(seen));
  if (found != listings().end()) {
    cached = &found->second;
    // A hit is answered from the names as ever, but a miss after this must look again.
    if (!sameStamp(cached->stamp, seen)) cached->complete = false;
    hostName = match(cached->names, name);
    if (hostName != nullptr || cached->complete) return true;
  }
  CachedDirectory fresh;
  if (!scanDirectory(hostDirectory, cached, fresh)) {
    setLastHostError(errno);
    return false;
  }
  // Keyed by what was read: the path may name another directory by now than it did at the stat.
  CachedDirectory& directory = listings()[idOf(fresh.stamp)] = std::move(fresh);
  hostName = match(directory.names, name);
  return true;
}

// The last component of `hostPath`.
std::string lastComponent(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

// The cached directory at `hostDirectory` after this process changed an entry in it: its stamp is
// recorded as the one the change left. Null when the directory is not cached.
CachedDirectory* changedByThisProcess(const std::string& hostDirectory) {
  struct stat status {};
  if (stat(hostDirectory.c_str(), &status) != 0) return nullptr;
  const DirectoryStamp after = stampOf(status);
  const auto cached = listings().find(idOf(after));
  if (cached == listings().end()) return nullptr;
  cached->second.stamp = after;
  cached->second.stampAfterOwnChange = true;
  return &cached->second;
}

// The host path that the directory part of an absolute DOS path (everything before its last
// component, separators included) resolved to, so that the next path in that directory need not
// walk every component again: a walk stats every directory on the way, a few microseconds each,
// for every packet. Walking again would find the same host path, since every step of it is a hit
// in the listing of the directory above, which a hit never reads again; only a directory on the
// way replaced behind the program's back would be read afresh. The remembered path is used while
// it still names a directory, and the listing used below it is always that of the directory it
// names now (by identity, from the stat its own lookup needs anyway), so a replaced directory is
// still read as itself; at worst a directory on the way keeps the spelling it had when the new
// directory in its place holds the name under two spellings.
std::unordered_map<std::string, std::string>& resolvedDirectories() {
  static std::unordered_map<std::string, std::string> remembered;
  return remembered;
}

// The directory each host directory path led to when a last component was last looked up in it,
// keyed as hostParentDirectory() gives it, so that a removal that follows the lookup finds its
// listing without a stat of its own.
std::unordered_map<std::string, DirectoryId>& lookedUpDirectories() {
  static std::unordered_map<std::string, DirectoryId> byPath;
  return byPath;
}

// `hostDirectory` as hostParentDirectory() spells it: without its closing '/', unless it is "/".
std::string asParentDirectory(const std::string& hostDirectory) {
  if (hostDirectory.size() > 1 && hostDirectory.back() == '/') {
    return hostDirectory.substr(0, hostDirectory.size() - 1);
  }
  return hostDirectory;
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

bool resolveHostPath(const char* dosPath, std::string& hostPath, bool* exists,
                     ParentDirectory* parent) {
  hostPath.clear();
  if (exists != nullptr) *exists = false;
  if (parent != nullptr) *parent = ParentDirectory{};
  if (!namesAHostPath(dosPath)) return false;
  std::string path = dosPath;
  std::replace(path.begin(), path.end(), '\\', '/');

  // Where the last component starts, and the stamp of its directory when the walk to it is known.
  const std::size_t lastStart = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
  const std::string directoryPart = path.substr(0, lastStart);
  // Only absolute ones: a relative path leads elsewhere once the working directory changes.
  const bool rememberable = !directoryPart.empty() && directoryPart[0] == '/';
  DirectoryStamp directoryStamp;
  bool directoryKnown = false;
  std::size_t start = 0;
  if (rememberable) {
    const auto remembered = resolvedDirectories().find(directoryPart);
    if (remembered != resolvedDirectories().end()) {
      struct stat status {};
      if (stat(remembered->second.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        hostPath = remembered->second;
        directoryStamp = stampOf(status);
        directoryKnown = true;
        start = lastStart;
      } else {
        resolvedDirectories().erase(remembered);  // walked again below
      }
    }
  }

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
      const std::string hostDirectory = hostPath.empty() ? "." : hostPath;
      DirectoryStamp seen;
      if (last && directoryKnown) {
        seen = directoryStamp;
      } else if (!stampDirectory(hostDirectory, seen)) {
        hostPath.clear();
        return false;
      }
      const std::string* hostName = nullptr;
      if (!lookUp(hostDirectory, seen, component, hostName)) {
        hostPath.clear();
        return false;
      }
      if (hostName == nullptr && !last) {
        setLastError(kNoSuchFile);
        hostPath.clear();
        return false;
      }
      if (last) {
        if (!directoryKnown && rememberable) {
          resolvedDirectories()[directoryPart] = hostPath;
        }
        lookedUpDirectories()[asParentDirectory(hostDirectory)] = idOf(seen);
        if (parent != nullptr) *parent = ParentDirectory{true, seen.device};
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
  const std::string name = lastComponent(hostPath);
  if (passesUnchanged(name)) return;
  if (CachedDirectory* directory = changedByThisProcess(hostParentDirectory(hostPath))) {
    addName(directory->names, name);
  }
}

void noteRemoved(const std::string& hostPath) {
  const std::string name = lastComponent(hostPath);
  if (passesUnchanged(name)) return;
  // No stamp for a removal: the stat would cost as much as the unlink, and removals happen in the
  // directories packets leave, where a name is rarely missing. The listing just stops answering
  // misses until it is read again, so nothing can be taken for this process's own change.
  const std::string directoryPath = hostParentDirectory(hostPath);
  CachedDirectory* directory = nullptr;
  const auto known = lookedUpDirectories().find(directoryPath);
  if (known != lookedUpDirectories().end()) {
    const auto cached = listings().find(known->second);
    if (cached != listings().end()) directory = &cached->second;
  } else {
    struct stat status {};
    if (stat(directoryPath.c_str(), &status) == 0) {
      const auto cached = listings().find(idOf(stampOf(status)));
      if (cached != listings().end()) directory = &cached->second;
    }
  }
  if (directory == nullptr) return;
  removeName(directory->names, name);
  directory->complete = false;
}

void noteRenamed(const std::string& fromHostPath, const std::string& toHostPath) {
  const std::string fromDirectory = hostParentDirectory(fromHostPath);
  if (fromDirectory != hostParentDirectory(toHostPath)) {
    noteRemoved(fromHostPath);
    noteCreated(toHostPath);
    return;
  }
  // Within one directory one stamp, taken after the rename, covers both names.
  const std::string from = lastComponent(fromHostPath);
  const std::string to = lastComponent(toHostPath);
  if (passesUnchanged(from) || passesUnchanged(to)) return;
  if (CachedDirectory* directory = changedByThisProcess(fromDirectory)) {
    removeName(directory->names, from);
    addName(directory->names, to);
  }
}

unsigned directoryScansSoFar() { return scanCount(); }

void forgetCachedDirectories() {
  listings().clear();
  resolvedDirectories().clear();
  lookedUpDirectories().clear();
}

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

}  // namespace platform
