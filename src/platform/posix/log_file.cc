// The run's log on a POSIX host: the file FERROW_LOG names, opened O_APPEND, so that every line is
// one write at the end of the file whoever else appends to it.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/log_host.h"
#include "platform/posix/host_calls.h"

namespace platform {
namespace host {

const char* logPathShown() {
  const char* path = std::getenv("FERROW_LOG");
  return path != nullptr && *path != '\0' ? path : nullptr;
}

int openLog(int& file) {
  file = -1;
  const char* path = logPathShown();
  if (path == nullptr) return ENOENT;
  const int fd = sys::openLog(path);
  if (fd < 0) return errno;
  file = fd;
  return 0;
}

int appendToLog(int file, const char* bytes, std::size_t length) {
  const ssize_t written = sys::appendLog(file, bytes, length);
  if (written < 0) return errno;
  // The rest written by a second call could land after another run's line.
  return static_cast<std::size_t>(written) == length ? 0 : ENOSPC;
}

std::size_t logStamp(char* buffer, std::size_t size) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) == nullptr) return 0;
  const int length = std::snprintf(buffer, size, "%04d-%02d-%02d %02d:%02d:%02d [%ld] ",
                                   local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                   local.tm_hour, local.tm_min, local.tm_sec,
                                   static_cast<long>(::getpid()));
  return length > 0 && static_cast<std::size_t>(length) < size ? static_cast<std::size_t>(length)
                                                               : 0;
}

void closeLog(int file) { sys::close(file); }

}  // namespace host
}  // namespace platform
