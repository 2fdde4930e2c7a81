#include "platform/posix/entry_rename.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/dos_error.h"
#include "platform/posix/host_calls.h"

namespace platform {
namespace {

bool fail(int hostError) {
  setLastHostError(hostError);
  return false;
}

// What a link refused because the file system has no hard links at all, rather than because of
// this file: FAT-like file systems answer EPERM, others EOPNOTSUPP or ENOSYS.
bool noHardLinks(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS; }

}  // namespace

bool renameWithoutReplacing(HeldDirectory& from, const std::string& fromName, HeldDirectory& to,
                            const std::string& toName) {
  // The kernel refuses only the exact spelling; DOS refuses the name under any spelling.
  bool exists = false;
  if (!existsUnderAnySpelling(to, toName, exists)) return false;
  if (exists) {
    setLastError(kPermissionDenied);
    return false;
  }
  const char* source = fromName.c_str();
  const char* target = toName.c_str();
  if (sys::renameNoReplace(from.fd, source, to.fd, target) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return fail(errno);
    // No no-replace rename on this file system: a link refuses an existing name as atomically.
    if (sys::linkAt(from.fd, source, to.fd, target) == 0) {
      if (sys::unlinkAt(from.fd, source) != 0) {
        const int unlinkError = errno;
        sys::unlinkAt(to.fd, target);  // leave the old name only, as a failed rename would
        return fail(unlinkError);
      }
    } else if (noHardLinks(errno)) {
      // Neither a no-replace rename nor hard links: a plain rename, checked just before. A file
      // that someone creates under the exact name between that check and this rename is replaced;
      // the window is the few microseconds between two system calls, and only such a file system
      // has it.
      struct stat status {};
      if (sys::statAt(to.fd, target, status, AT_SYMLINK_NOFOLLOW) == 0) {
        setLastError(kPermissionDenied);
        return false;
      }
      if (errno != ENOENT) return fail(errno);
      if (sys::renameAt(from.fd, source, to.fd, target) != 0) return fail(errno);
    } else {
      return fail(errno);
    }
  }
  noteRemoved(from, fromName);
  noteAdded(to, toName);
  return true;
}

bool syncDirectory(const HeldDirectory& directory) {
  const int fd = openForListing(directory);
  if (fd < 0) return fail(errno);
  const int result = sys::fsync(fd);
  const int syncError = errno;
  sys::close(fd);  // read-only: nothing of the directory's durability depends on it
  if (result != 0) return fail(syncError);
  return true;
}

}  // namespace platform
