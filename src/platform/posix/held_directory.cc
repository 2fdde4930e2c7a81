/*
 * Keeps one record per directory in a process-wide map keyed by device and inode. openHeld() gets
 * an O_PATH descriptor, and holdDirectory() either files it in a new record or closes it in favour
 * of the one already there. A listing is read into its record only on demand, and noteAdded() and
 * noteRemoved() then correct it. The map owns the records, so a pointer given out is good until
 * forgetHeldDirectories().
 */
#include "platform/posix/held_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <new>
#include <utility>

#include "platform/dos_error.h"
#include "platform/heap.h"
#include "platform/host_failure.h"
#include "platform/posix/host_calls.h"

namespace platform {
namespace {

struct Holdings {
  // By identity, so that "out", "./out" and "/home/fido/out" share one listing and one process's
  // changes through any of them are seen through all.
  std::map<std::pair<dev_t, ino_t>, std::unique_ptr<HeldDirectory>> byIdentity;
  unsigned reads = 0;
};

Holdings& holdings() {
  static Holdings instance;
  return instance;
}

}  // namespace

HeldDirectory* holdDirectory(int fd) {
  struct stat status {};
  if (sys::fstat(fd, status) != 0) {
    const int error = errno;
    sys::close(fd);
    failWithHostError(error);
    return nullptr;
  }
  const std::pair<dev_t, ino_t> identity{status.st_dev, status.st_ino};
  HeldDirectory* held = nullptr;
  tryToGrow([&] {
    auto& slot = holdings().byIdentity[identity];
    if (!slot) slot.reset(new (std::nothrow) HeldDirectory);
    held = slot.get();
    // An empty slot must not stay behind, since forgetHeldDirectories() dereferences every record
    // in the map.
    if (held == nullptr) holdings().byIdentity.erase(identity);
  });
  if (held == nullptr) {
    sys::close(fd);
    failWithHostError(ENOMEM);
    return nullptr;
  }
  // A new record still has its default fd of -1, so 0 or more means the directory was held before.
  if (held->fd >= 0) {
    sys::close(fd);  // held already
    return held;
  }
  held->fd = fd;
  held->device = status.st_dev;
  held->inode = status.st_ino;
  held->sticky = (status.st_mode & S_ISVTX) != 0;
  held->owner = status.st_uid;
  held->sizeWhenHeld = status.st_size;
  return held;
}

HeldDirectory* openHeld(int at, const char* path) {
  const int fd = sys::openAt(at, path, O_PATH | O_DIRECTORY);
  if (fd < 0) {
    failWithHostError(errno);
    return nullptr;
  }
  return holdDirectory(fd);
}

bool readListing(HeldDirectory& directory) {
  if (directory.listed) return true;
  // Counted before the open, so an attempt that fails counts too.
  ++holdings().reads;
  const int fd = openForListing(directory);
  if (fd < 0) return failWithHostError(errno);
  const bool read = directory.listing.read(fd);
  const int readError = errno;
  sys::close(fd);  // read-only: nothing depends on its answer
  // The close may have changed errno, where callers expect the read's own error.
  errno = readError;
  if (!read) return failWithHostError(readError);
  directory.listed = true;
  return true;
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

// An O_PATH descriptor can be neither read nor synced, so "." is opened afresh through it.
int openForListing(const HeldDirectory& directory) {
  return sys::openAt(directory.fd, ".", O_RDONLY | O_DIRECTORY);
}

unsigned directoryReadsSoFar() { return holdings().reads; }

void forgetHeldDirectories() {
  for (auto& entry : holdings().byIdentity) ::close(entry.second->fd);
  holdings().byIdentity.clear();
}

}  // namespace platform
