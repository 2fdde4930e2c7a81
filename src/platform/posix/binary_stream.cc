// The POSIX host's files for BinaryStream: file descriptors, looked up case-insensitively.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/binary_stream_host.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/posix/host_path.h"
#include "platform/temporary_suffix.h"

namespace platform {
namespace {

// A fresh temporary name for a copy that is to become `name` in `hostDirectory`: in that
// directory, "." + `name` + "." + six random letters and digits. Each call draws a new suffix.
// False with lastError() set when the host gives no random bytes, when `name` is no file name (5:
// the copy would take a directory's place), or when the path would not fit.
bool makeTemporaryName(const std::string& hostDirectory, const std::string& name,
                       TemporaryName& temporary) {
  temporary.hostPath[0] = '\0';
  if (name.empty() || name == "." || name == "..") {
    setLastHostError(EISDIR);
    return false;
  }

  unsigned char random[kTemporarySuffixLength];
  ssize_t got = -1;
  do {
    got = getrandom(random, sizeof random, 0);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof random)) {
    setLastHostError(got < 0 ? errno : EAGAIN);
    return false;
  }
  char suffix[kTemporarySuffixLength + 1];
  makeTemporarySuffix(random, suffix);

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

}  // namespace

namespace stream_host {

int notOpenError() { return EBADF; }

int deviceFullError() { return ENOSPC; }

int openFile(const char* path, bool forWriting, int& file) {
  file = -1;
  std::string hostPath;
  if (!resolveHostPath(path, hostPath, nullptr)) return 0;
  // The resolved name is the existing entry under whatever spelling it has, so writing empties
  // that file instead of creating a second spelling beside it.
  const int flags = forWriting ? O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC : O_RDONLY | O_CLOEXEC;
  int fd = -1;
  do {
    fd = ::open(hostPath.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  // DOS opens no directory as a file; the host would, and fail only on the first read.
  struct stat status {};
  if (!forWriting && fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    ::close(fd);
    return EISDIR;
  }
  if (forWriting) noteCreated(hostPath);
  file = fd;
  return 0;
}

bool findNewFilePlace(const char* destination, NewFilePlace& place) {
  // Only the directory is looked up: the name is hidden and random, and whichever spelling the
  // destination has is found when the copy takes its place.
  return resolveHostDirectory(destination, place.directory, place.name);
}

int openNewFile(const NewFilePlace& place, TemporaryName& temporary, int& file) {
  file = -1;
  if (!makeTemporaryName(place.directory, place.name, temporary)) return 0;
  int fd = -1;
  do {
    fd = ::open(temporary.hostPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  noteCreated(temporary.hostPath);
  file = fd;
  return 0;
}

bool isNameTaken(int hostError) { return hostError == EEXIST; }

long long readOnce(int file, char* into, std::size_t size, int& error) {
  for (;;) {
    const ssize_t count = ::read(file, into, size);
    if (count >= 0) return count;
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

long long writeOnce(int file, const char* bytes, std::size_t size, int& error) {
  ssize_t count = 0;
  do {
    count = ::write(file, bytes, size);
  } while (count < 0 && errno == EINTR);
  if (count < 0) error = errno;
  return count;
}

int syncFile(int file) { return ::fsync(file) != 0 ? errno : 0; }

int closeFile(int file) { return ::close(file) != 0 ? errno : 0; }

}  // namespace stream_host
}  // namespace platform
