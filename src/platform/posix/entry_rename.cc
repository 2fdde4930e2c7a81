#include "platform/posix/entry_rename.h"

#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/dos_error.h"
#include "platform/host_failure.h"
#include "platform/posix/any_spelling.h"
#include "platform/posix/host_calls.h"

namespace platform {
namespace {

// What a link refused because the file system has no hard links at all, rather than because of
// this file: FAT-like file systems answer EPERM, others EOPNOTSUPP or ENOSYS.
bool noHardLinks(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS; }

// Neither a no-replace rename nor hard links: a plain rename, checked just before. Another run
// could create the same name between that check and the rename, and the rename would replace its
// packet; so the name is first taken with an exclusive create of a lock beside it
// (".NAME.EXT.lock"), which every run of this program takes on such a file system. A lock that is
// taken refuses the packet (5), as an existing destination does; a crash can leave one behind, and
// the packet of that name is then refused until the lock is removed.
bool renameUnderLock(HeldDirectory& from, const char* source, HeldDirectory& to,
                     const char* target) {
  // On the stack, so that taking the lock needs no memory that may not be there.
  char lock[NAME_MAX + 1];
  const int length = std::snprintf(lock, sizeof lock, ".%s.lock", target);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof lock) {
    return failWithHostError(ENAMETOOLONG);
  }
  const int held = sys::openAt(to.fd, lock, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (held < 0) {
    if (errno == EEXIST) {
      return failWithDosError(kPermissionDenied);
    }
    return failWithHostError(errno);
  }
  sys::close(held);  // the name is the lock; nothing is written to it
  int error = 0;
  struct stat status {};
  if (sys::statAt(to.fd, target, status, AT_SYMLINK_NOFOLLOW) == 0) {
    error = EEXIST;
  } else if (errno != ENOENT) {
    error = errno;
  } else if (sys::renameAt(from.fd, source, to.fd, target) != 0) {
    error = errno;
  }
  // A lock that will not go refuses that name to later runs, never loses a packet; a removal that
  // fails once (an interrupted network mount) is tried once more.
  if (sys::unlinkAt(to.fd, lock) != 0 && errno != ENOENT) sys::unlinkAt(to.fd, lock);
  if (error == EEXIST) {
    return failWithDosError(kPermissionDenied);
  }
  return error == 0 || failWithHostError(error);
}

}  // namespace

bool renameWithoutReplacing(HeldDirectory& from, const std::string& fromName, HeldDirectory& to,
                            const std::string& toName, bool checked) {
  // The kernel refuses only the exact spelling; DOS refuses the name under any spelling.
  bool exists = false;
  // Unchecked only for a copy's publication, whose name was asked for before the copy began.
  if (!checked && !existsUnderAnySpelling(to, toName, exists, SpellingLookup::askedAgain)) {
    return false;
  }
  if (exists) {
    return failWithDosError(kPermissionDenied);
  }
  const char* source = fromName.c_str();
  const char* target = toName.c_str();
  if (sys::renameNoReplace(from.fd, source, to.fd, target) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return failWithHostError(errno);
    // No no-replace rename on this file system: a link refuses an existing name as atomically.
    if (sys::linkAt(from.fd, source, to.fd, target) == 0) {
      if (sys::unlinkAt(from.fd, source) != 0) {
        const int unlinkError = errno;
        sys::unlinkAt(to.fd, target);  // leave the old name only, as a failed rename would
        return failWithHostError(unlinkError);
      }
    } else if (noHardLinks(errno)) {
      if (!renameUnderLock(from, source, to, target)) return false;
    } else {
      return failWithHostError(errno);
    }
  }
  noteRemoved(from, fromName);
  noteAdded(to, toName);
  return true;
}

bool syncDirectory(const HeldDirectory& directory) {
  const int fd = openForListing(directory);
  if (fd < 0) return failWithHostError(errno);
  const int result = sys::fsync(fd);
  const int syncError = errno;
  sys::close(fd);  // read-only: nothing of the directory's durability depends on it
  if (result != 0) return failWithHostError(syncError);
  return true;
}

}  // namespace platform
