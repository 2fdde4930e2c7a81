// DOS file services on POSIX. Fault points: each call consults its point once, before any host
// call: renameFile and replaceWithTemporary `rename`, removeFile and removeTemporary `remove`,
// sameFile `identify`, syncDirectoryOf `syncDirectory`.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos_error.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/posix/host_path.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)  // <linux/fs.h>; older C libraries do not pass it on
#endif

namespace platform {
namespace {

// Called directly: C libraries before glibc 2.28 have no wrapper.
int renameNoReplace(const char* source, const char* destination) {
  return static_cast<int>(
      syscall(SYS_renameat2, AT_FDCWD, source, AT_FDCWD, destination, RENAME_NOREPLACE));
}

// For file systems whose rename cannot refuse to replace: link refuses an existing name as
// atomically as the kernel's rename would. Returns 0 or -1 with errno set.
int linkThenUnlink(const char* source, const char* destination) {
  if (link(source, destination) != 0) return -1;
  if (unlink(source) != 0) {
    const int unlinkError = errno;
    unlink(destination);  // leave one name, the old one, as a failed rename would
    errno = unlinkError;
    return -1;
  }
  return 0;
}

bool fail(int hostError) {
  setLastHostError(hostError);
  return false;
}

// Finds the file `path` names, following symbolic links. `named` is false when it names nothing
// (a missing file or directory on the way); false with lastError() set when that cannot be told.
bool identify(const char* path, struct stat& status, bool& named) {
  named = false;
  std::string hostPath;
  bool exists = false;
  if (!resolveHostPath(path, hostPath, &exists)) return lastError() == kNoSuchFile;
  if (!exists) return true;
  if (stat(hostPath.c_str(), &status) != 0) {
    return errno == ENOENT || errno == ENOTDIR || fail(errno);  // a dangling link names nothing
  }
  named = true;
  return true;
}

// Sets `one` to whether the source file lies on the device of the destination's directory
// (`directory`, when its lookup read it). False with lastError() set when either cannot be found.
bool onOneDevice(const std::string& hostSource, const std::string& hostDestination,
                 const ParentDirectory& directory, bool& one) {
  struct stat sourceStatus {};
  if (lstat(hostSource.c_str(), &sourceStatus) != 0) return fail(errno);
  dev_t directoryDevice = directory.device;
  if (!directory.known) {  // a last component such as "..": the lookup read no directory for it
    struct stat directoryStatus {};
    if (stat(hostParentDirectory(hostDestination).c_str(), &directoryStatus) != 0) {
      return fail(errno);
    }
    directoryDevice = directoryStatus.st_dev;
  }
  one = sourceStatus.st_dev == directoryDevice;
  return true;
}

}  // namespace

bool renameFile(const char* source, const char* destination) {
  if (const int injected = faults::check(FaultPoint::rename)) return fail(injected);

  std::string hostSource;
  std::string hostDestination;
  bool sourceExists = false;
  bool destinationExists = false;
  if (!resolveHostPath(source, hostSource, &sourceExists)) return false;
  if (!sourceExists) {
    setLastError(kNoSuchFile);
    return false;
  }
  ParentDirectory destinationDirectory;
  if (!resolveHostPath(destination, hostDestination, &destinationExists, &destinationDirectory)) {
    return false;
  }

  // Devices first, as the kernel's rename checks them: a move to another file system must come
  // back as 17 even onto an existing file, so that the copy that follows replaces it.
  if (destinationExists) {
    bool oneDevice = false;
    if (!onOneDevice(hostSource, hostDestination, destinationDirectory, oneDevice)) return false;
    // The kernel refuses only the exact spelling; DOS refuses the name under any spelling.
    setLastError(oneDevice ? kPermissionDenied : kNotSameDevice);
    return false;
  }

  // A new name needs no check of ours first: the kernel refuses another file system before it
  // looks at either name. A refusal is then checked the same way, so that whatever our own check
  // would have called another device still gives 17: a source that is itself a mount point, say,
  // which the kernel calls busy.
  int result = renameNoReplace(hostSource.c_str(), hostDestination.c_str());
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    result = linkThenUnlink(hostSource.c_str(), hostDestination.c_str());
  }
  if (result != 0) {
    const int renameError = errno;  // EEXIST, a name that appeared meanwhile, gives 5
    if (renameError == EXDEV) return fail(EXDEV);
    bool oneDevice = false;
    if (!onOneDevice(hostSource, hostDestination, destinationDirectory, oneDevice)) return false;
    return oneDevice ? fail(renameError) : fail(EXDEV);
  }
  noteRenamed(hostSource, hostDestination);
  return true;
}

bool removeFile(const char* path) {
  if (const int injected = faults::check(FaultPoint::remove)) return fail(injected);
  std::string hostPath;
  if (!resolveHostPath(path, hostPath, nullptr)) return false;
  if (unlink(hostPath.c_str()) != 0) return fail(errno);
  noteRemoved(hostPath);
  return true;
}

bool sameFile(const char* a, const char* b, bool& same) {
  same = false;
  if (const int injected = faults::check(FaultPoint::identify)) return fail(injected);
  // A lookup that finds nothing fails inside, but this call does not, so it leaves no error.
  const int before = lastError();
  struct stat first {};
  struct stat second {};
  bool named = false;
  if (!identify(a, first, named)) return false;
  if (named && !identify(b, second, named)) return false;
  same = named && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  setLastError(before);
  return true;
}

bool replaceWithTemporary(const TemporaryName& temporary, const char* destination) {
  if (const int injected = faults::check(FaultPoint::rename)) return fail(injected);
  std::string hostDestination;
  if (!resolveHostPath(destination, hostDestination, nullptr)) return false;
  // The resolved name is the existing entry under whatever spelling it has. A plain rename
  // replaces it atomically: at every instant the name holds the old file or the whole new one.
  if (::rename(temporary.hostPath, hostDestination.c_str()) != 0) return fail(errno);
  noteRenamed(temporary.hostPath, hostDestination);
  return true;
}

bool removeTemporary(const TemporaryName& temporary) {
  if (const int injected = faults::check(FaultPoint::remove)) return fail(injected);
  if (unlink(temporary.hostPath) != 0) return fail(errno);
  noteRemoved(temporary.hostPath);
  return true;
}

bool syncDirectoryOf(const char* path) {
  if (const int injected = faults::check(FaultPoint::syncDirectory)) return fail(injected);
  std::string hostDirectory;
  std::string name;
  if (!resolveHostDirectory(path, hostDirectory, name)) return false;
  int fd = -1;
  do {
    fd = ::open(hostDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(errno);
  const int result = fsync(fd);
  const int syncError = errno;
  ::close(fd);  // read-only: nothing of the directory's durability depends on it
  if (result != 0) return fail(syncError);
  return true;
}

}  // namespace platform
