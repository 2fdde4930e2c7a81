#include "platform/posix/path_resolution.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "platform/dos_error.h"
#include "platform/dos_name.h"
#include "platform/heap.h"
#include "platform/host_failure.h"
#include "platform/posix/allocation_failure.h"
#include "platform/posix/host_calls.h"

namespace platform {
namespace {

// The held directory each host path typed so far (separators made '/') led to, so that a later
// path in the same directory opens nothing. The program never changes its working directory, so
// relative ones stay valid.
std::unordered_map<std::string, HeldDirectory*>& resolvedPaths() {
  static std::unordered_map<std::string, HeldDirectory*> paths;
  return paths;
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
      current = holdDirectory(fd);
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
  const auto known = resolvedPaths().find(key);
  if (known != resolvedPaths().end()) return known->second;
  HeldDirectory* directory = openHeld(AT_FDCWD, key.c_str());
  if (directory == nullptr && errno == ENOENT) directory = walk(key);
  if (directory == nullptr) return nullptr;  // a file on the way is ENOTDIR: 2, as missing
  // Without the memory only a shortcut is lost: the next path in it walks again to the same held
  // directory.
  tryToGrow([&] { resolvedPaths().emplace(key, directory); });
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

void forgetResolvedPaths() { resolvedPaths().clear(); }

}  // namespace platform
