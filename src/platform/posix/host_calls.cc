#include "platform/posix/host_calls.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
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
bool injected(FaultPoint point) {
  if (const int error = faults::check(point)) {
    errno = error;
    return true;
  }
  return false;
}

}  // namespace

int openAt(int directory, const char* path, int flags, mode_t mode) {
  if (injected(FaultPoint::open)) return -1;
  int fd;
  do {
    fd = ::openat(directory, path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t read(int file, void* into, std::size_t size) {
  if (injected(FaultPoint::read)) return -1;
  ssize_t count;
  do {
    count = ::read(file, into, size);
  } while (count < 0 && errno == EINTR);
  return count;
}

ssize_t write(int file, const void* bytes, std::size_t size) {
  if (injected(FaultPoint::write)) return -1;
  ssize_t count;
  do {
    count = ::write(file, bytes, size);
  } while (count < 0 && errno == EINTR);
  return count;
}

ssize_t consoleWrite(int file, const void* bytes, std::size_t size) {
  if (injected(FaultPoint::consoleWrite)) return -1;
  return ::write(file, bytes, size);
}

int fsync(int file) {
  if (injected(FaultPoint::sync)) return -1;
  return ::fsync(file);
}

int startWriteBack(int file) {
  if (injected(FaultPoint::sync)) return -1;
  return ::sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE);
}

int syncFileSystem(int file) {
  if (injected(FaultPoint::sync)) return -1;
  return ::syncfs(file);
}

// Never retried: on Linux the descriptor is gone even when close reports EINTR.
int close(int file) {
  if (injected(FaultPoint::close)) {
    ::close(file);  // a refused close still ends the descriptor, as a real one does
    return -1;
  }
  return ::close(file);
}

// Called directly: C libraries before glibc 2.28 have no wrapper.
int renameNoReplace(int fromDirectory, const char* from, int toDirectory, const char* to) {
  if (injected(FaultPoint::rename)) return -1;
  return static_cast<int>(
      syscall(SYS_renameat2, fromDirectory, from, toDirectory, to, RENAME_NOREPLACE));
}

int renameAt(int fromDirectory, const char* from, int toDirectory, const char* to) {
  if (injected(FaultPoint::rename)) return -1;
  return ::renameat(fromDirectory, from, toDirectory, to);
}

int linkAt(int fromDirectory, const char* from, int toDirectory, const char* to) {
  if (injected(FaultPoint::link)) return -1;
  return ::linkat(fromDirectory, from, toDirectory, to, 0);
}

int unlinkAt(int directory, const char* name) {
  if (injected(FaultPoint::unlink)) return -1;
  return ::unlinkat(directory, name, 0);
}

int statAt(int directory, const char* path, struct stat& status, int flags) {
  if (injected(FaultPoint::stat)) return -1;
  return ::fstatat(directory, path, &status, flags);
}

int fstat(int file, struct stat& status) {
  if (injected(FaultPoint::stat)) return -1;
  return ::fstat(file, &status);
}

int fileAttributes(int file, int& attributes) {
  if (injected(FaultPoint::stat)) return -1;
  return ::ioctl(file, FS_IOC_GETFLAGS, &attributes);
}

long readDirectory(int directory, void* buffer, std::size_t size) {
  if (injected(FaultPoint::readDirectory)) return -1;
  long count;
  do {
    count = ::syscall(SYS_getdents64, directory, buffer, size);
  } while (count < 0 && errno == EINTR);
  return count;
}

int accessAt(int directory, const char* path, int mode) {
  if (injected(FaultPoint::access)) return -1;
  return ::faccessat(directory, path, mode, AT_EACCESS);
}

char* getcwd(char* buffer, std::size_t size) {
  if (injected(FaultPoint::workingDirectory)) return nullptr;
  return ::getcwd(buffer, size);
}

ssize_t getRandom(void* buffer, std::size_t size) {
  if (injected(FaultPoint::random)) return -1;
  ssize_t count;
  do {
    count = ::getrandom(buffer, size, 0);
  } while (count < 0 && errno == EINTR);
  return count;
}

}  // namespace sys
}  // namespace platform
