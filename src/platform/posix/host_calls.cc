/*
 * Wraps system calls so that tests can make them fail and record their answers. Each wrapper
 * describes its call in a HostCall, lets injected() fail it, and otherwise makes it and passes the
 * answer through done(). The switch is asked once per wrapper call, however often EINTR repeats
 * the system call inside, and an injected failure skips done(). Failure is -1 (null from getcwd())
 * with errno set, injected or real, so callers handle both alike.
 */
#include "platform/posix/host_calls.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/faults.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)  // <linux/fs.h>; older C libraries do not pass it on
#endif

namespace platform {
namespace sys {
namespace {

// True when the switch fails this call; errno then holds the injected error.
bool injected(HostCall& call) {
  if (const int error = faults::check(call)) {
    errno = error;
    return true;
  }
  return false;
}

// Hands the call's answer to the switch's recorder, keeping errno as the call left it.
template <typename Result>
Result done(HostCall& call, Result result) {
  const int error = errno;
  faults::done(call, static_cast<long long>(result), error);
  errno = error;
  return result;
}

}  // namespace

int openAt(int directory, const char* path, int flags, mode_t mode) {
  HostCall call{FaultPoint::open, "openat", directory, path};
  if (injected(call)) return -1;
  int fd;
  do {
    // O_CLOEXEC is added whatever the caller asks, so that the descriptor does not pass to a
    // program started by exec.
    fd = ::openat(directory, path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return done(call, fd);
}

ssize_t read(int file, void* into, std::size_t size) {
  HostCall call{FaultPoint::read, "read", file};
  if (injected(call)) return -1;
  ssize_t count;
  do {
    count = ::read(file, into, size);
  } while (count < 0 && errno == EINTR);
  return done(call, count);
}

namespace {

// One write, tried again when a signal came before it wrote anything.
ssize_t writeOnce(HostCall& call, int file, const void* bytes, std::size_t size) {
  if (injected(call)) return -1;
  ssize_t count;
  do {
    // A short count ends the loop and goes back as it is: when 1000 of 4096 bytes were written the
    // answer is 1000, and the rest is left to the caller.
    count = ::write(file, bytes, size);
  } while (count < 0 && errno == EINTR);
  return done(call, count);
}

}  // namespace

ssize_t write(int file, const void* bytes, std::size_t size) {
  HostCall call{FaultPoint::write, "write", file};
  return writeOnce(call, file, bytes, size);
}

// Unlike write(), this hands EINTR back to the caller instead of trying again.
ssize_t consoleWrite(int file, const void* bytes, std::size_t size) {
  HostCall call{FaultPoint::consoleWrite, "write", file};
  if (injected(call)) return -1;
  return done(call, ::write(file, bytes, size));
}

int fsync(int file) {
  HostCall call{FaultPoint::sync, "fsync", file};
  if (injected(call)) return -1;
  return done(call, ::fsync(file));
}

int startWriteBack(int file) {
  HostCall call{FaultPoint::sync, "sync_file_range", file};
  if (injected(call)) return -1;
  // Offset 0 with length 0 means the whole file. This only starts the writing of dirty pages and
  // does not wait for them, nor does it write metadata, so durability still needs fsync() or
  // syncFileSystem().
  return done(call, ::sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE));
}

// Flushes the whole file system that holds the file, not just the file, and waits for it.
int syncFileSystem(int file) {
  HostCall call{FaultPoint::sync, "syncfs", file};
  if (injected(call)) return -1;
  return done(call, ::syncfs(file));
}

int fileSystemType(int file, struct statfs& status) {
  HostCall call{FaultPoint::stat, "fstatfs", file};
  if (injected(call)) return -1;
  return done(call, ::fstatfs(file, &status));
}

// Never retried: on Linux the descriptor is gone even when close reports EINTR.
int close(int file) {
  HostCall call{FaultPoint::close, "close", file};
  if (injected(call)) {
    ::close(file);  // a refused close still ends the descriptor, as a real one does
    return -1;
  }
  return done(call, ::close(file));
}

// Called directly: C libraries before glibc 2.28 have no wrapper.
int renameNoReplace(int fromDirectory, const char* from, int toDirectory, const char* to) {
  HostCall call{FaultPoint::rename, "renameat2", fromDirectory, from, toDirectory, to};
  if (injected(call)) return -1;
  // An existing target gives EEXIST. EINVAL or ENOSYS is what makes renameWithoutReplacing() fall
  // back to a hard link, so errno must arrive unchanged.
  return done(call, static_cast<int>(syscall(SYS_renameat2, fromDirectory, from, toDirectory, to,
                                             RENAME_NOREPLACE)));
}

// Replaces an existing target silently, which is why renameUnderLock() takes its lock and checks
// the name first.
int renameAt(int fromDirectory, const char* from, int toDirectory, const char* to) {
  HostCall call{FaultPoint::rename, "renameat", fromDirectory, from, toDirectory, to};
  if (injected(call)) return -1;
  return done(call, ::renameat(fromDirectory, from, toDirectory, to));
}

int linkAt(int fromDirectory, const char* from, int toDirectory, const char* to) {
  HostCall call{FaultPoint::link, "linkat", fromDirectory, from, toDirectory, to};
  if (injected(call)) return -1;
  // With no flags a symbolic link as source is linked itself, not followed. An existing target
  // gives EEXIST.
  return done(call, ::linkat(fromDirectory, from, toDirectory, to, 0));
}

int unlinkAt(int directory, const char* name) {
  HostCall call{FaultPoint::unlink, "unlinkat", directory, name};
  if (injected(call)) return -1;
  // Without AT_REMOVEDIR a directory is refused, so only other entries can be deleted here.
  return done(call, ::unlinkat(directory, name, 0));
}

int statAt(int directory, const char* path, struct stat& status, int flags) {
  HostCall call{FaultPoint::stat, "fstatat", directory, path};
  if (injected(call)) return -1;
  return done(call, ::fstatat(directory, path, &status, flags));
}

int fstat(int file, struct stat& status) {
  HostCall call{FaultPoint::stat, "fstat", file};
  if (injected(call)) return -1;
  return done(call, ::fstat(file, &status));
}

// Reads the inode flags, such as immutable and append-only. An O_PATH descriptor does not serve
// for an ioctl.
int fileAttributes(int file, int& attributes) {
  HostCall call{FaultPoint::stat, "ioctl", file};
  if (injected(call)) return -1;
  return done(call, ::ioctl(file, FS_IOC_GETFLAGS, &attributes));
}

long readDirectory(int directory, void* buffer, std::size_t size) {
  HostCall call{FaultPoint::readDirectory, "getdents64", directory};
  if (injected(call)) return -1;
  long count;
  do {
    // The answer is the number of bytes filled with records of varying length, and 0 at the end of
    // the directory. The descriptor keeps the position, so repeated calls walk through all the
    // names.
    count = ::syscall(SYS_getdents64, directory, buffer, size);
  } while (count < 0 && errno == EINTR);
  return done(call, count);
}

int accessAt(int directory, const char* path, int mode) {
  HostCall call{FaultPoint::access, "faccessat", directory, path};
  if (injected(call)) return -1;
  // AT_EACCESS judges by the effective user and group, as the kernel does when entries are really
  // created or removed; plain access checks use the real ones.
  return done(call, ::faccessat(directory, path, mode, AT_EACCESS));
}

// The mode is set exactly as given: the umask, which trims the mode of a file created by openAt(),
// plays no part.
int changeMode(int file, mode_t mode) {
  HostCall call{FaultPoint::permissions, "fchmod", file};
  if (injected(call)) return -1;
  return done(call, ::fchmod(file, mode));
}

// An owner or group of -1 leaves that one unchanged. A change of owner can clear the set-user-ID
// and set-group-ID bits, so a mode that holds them has to be set afterwards.
int changeOwner(int file, uid_t owner, gid_t group) {
  HostCall call{FaultPoint::permissions, "fchown", file};
  if (injected(call)) return -1;
  return done(call, ::fchown(file, owner, group));
}

int kernelRelease(struct utsname& names) {
  HostCall call{FaultPoint::stat, "uname"};
  if (injected(call)) return -1;
  return done(call, ::uname(&names));
}

char* getcwd(char* buffer, std::size_t size) {
  HostCall call{FaultPoint::workingDirectory, "getcwd"};
  if (injected(call)) return nullptr;
  char* result = ::getcwd(buffer, size);
  // The recorder takes a number, so the pointer is reported as 0 or -1. errno survives the report,
  // so ERANGE for a buffer too small still reaches the caller.
  done(call, result == nullptr ? -1 : 0);
  return result;
}

ssize_t getRandom(void* buffer, std::size_t size) {
  HostCall call{FaultPoint::random, "getrandom"};
  if (injected(call)) return -1;
  ssize_t count;
  do {
    // With flags 0 this waits until the kernel's random pool is ready. A large request may be
    // answered with fewer bytes than asked, so the count matters.
    count = ::getrandom(buffer, size, 0);
  } while (count < 0 && errno == EINTR);
  return done(call, count);
}

// Never blocks: a FIFO named as the log with no reader refuses rather than hanging the run.
int openLog(const char* path) {
  HostCall call{FaultPoint::log, "openat", AT_FDCWD, path};
  if (injected(call)) return -1;
  int fd;
  do {
    // O_APPEND puts each write at the current end, so runs sharing a log file do not overwrite
    // each other. O_NOCTTY keeps a terminal named as the log from becoming the controlling one.
    fd = ::openat(AT_FDCWD, path, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
                  0640);
  } while (fd < 0 && errno == EINTR);
  return done(call, fd);
}

// EINTR means nothing was written, so the line is tried again whole.
ssize_t appendLog(int file, const void* bytes, std::size_t size) {
  // A fault point apart from that of write() lets the log fail alone. The descriptor from
  // openLog() does not block, so a full pipe gives EAGAIN, which is not retried.
  HostCall call{FaultPoint::log, "write", file};
  return writeOnce(call, file, bytes, size);
}

}  // namespace sys
}  // namespace platform
