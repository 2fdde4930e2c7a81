#include "platform/dos_error.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>

namespace platform {
namespace {

struct HostErrorEntry {
  int hostError;
  int dosError;
  const char* text;
};

// Host errors that DOS has no number for keep one of our own, numbered on from 18, with the
// host's text. The last entry is the catch-all for any host error not listed.
constexpr int kFirstOwnNumber = kNotSameDevice + 1;
constexpr HostErrorEntry kOwnNumbers[] = {
    {ENOSPC, 18, "No space left on device\n"},
    {EIO, 19, "Input/output error\n"},
    {ENAMETOOLONG, 20, "File name too long\n"},
    {EMFILE, 21, "Too many open files\n"},
    {ENFILE, 22, "Too many open files in system\n"},
    {ENOMEM, 23, "Cannot allocate memory\n"},
    {EFBIG, 24, "File too large\n"},
    {EDQUOT, 25, "Disk quota exceeded\n"},
    {ELOOP, 26, "Too many levels of symbolic links\n"},
    {EBUSY, 27, "Device or resource busy\n"},
    {EINVAL, 28, "Invalid argument\n"},
    {ENXIO, 29, "No such device or address\n"},
    {EBADF, 30, "Bad file descriptor\n"},
    {EINTR, 31, "Interrupted system call\n"},
    {EAGAIN, 32, "Resource temporarily unavailable\n"},
    {ENODEV, 33, "No such device\n"},
    {EFAULT, 34, "Bad address\n"},
    {ESPIPE, 35, "Illegal seek\n"},
    {EPIPE, 36, "Broken pipe\n"},
    {EOVERFLOW, 37, "Value too large for defined data type\n"},
    {EMLINK, 38, "Too many links\n"},
    {EOPNOTSUPP, 39, "Operation not supported\n"},
    {ESTALE, 40, "Stale file handle\n"},
    {ENOSYS, 41, "Function not implemented\n"},
    {ERANGE, 42, "Numerical result out of range\n"},
    {ENOTCONN, 43, "Transport endpoint is not connected\n"},
    {0, 44, nullptr},  // catch-all: its text names the host error, see unlistedText
};
constexpr std::size_t kOwnCount = sizeof kOwnNumbers / sizeof kOwnNumbers[0];
constexpr int kUnlistedHostError = kOwnNumbers[kOwnCount - 1].dosError;

// Numbers run on without gaps, so no two entries share one.
constexpr bool numbersRunOn() {
  for (std::size_t i = 0; i < kOwnCount; ++i) {
    if (kOwnNumbers[i].dosError != kFirstOwnNumber + static_cast<int>(i)) return false;
  }
  return true;
}
static_assert(numbersRunOn(), "own error numbers must run on from 18 without gaps");

int lastErrorNumber = kNoError;

// The catch-all's text, naming the latest host error that had no entry. Static storage, so a
// pointer to it never dangles; it is rewritten only when another unlisted error is set. Room for
// the longest int.
char unlistedText[48] = "Unknown host error\n";

// The one place where host errors become DOS numbers.
int dosErrorFor(int hostError) {
  switch (hostError) {
    case ENOENT:
    case ENOTDIR:
      return kNoSuchFile;
    case EEXIST:
    case ENOTEMPTY:
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return kPermissionDenied;
    case EXDEV:
      return kNotSameDevice;
    default:
      break;
  }
  for (std::size_t i = 0; i + 1 < kOwnCount; ++i) {
    if (kOwnNumbers[i].hostError == hostError) return kOwnNumbers[i].dosError;
  }
  return kUnlistedHostError;
}

}  // namespace

int lastError() { return lastErrorNumber; }

void setLastError(int dosError) { lastErrorNumber = dosError; }

int setLastHostError(int hostError) {
  lastErrorNumber = dosErrorFor(hostError);
  if (lastErrorNumber == kUnlistedHostError) {
    std::snprintf(unlistedText, sizeof unlistedText, "Unknown host error %d\n", hostError);
  }
  return lastErrorNumber;
}

const char* errorText(int dosError) {
  switch (dosError) {
    case kNoError:
      return "No error\n";
    case kNoSuchFile:
      return "No such file or directory\n";
    case kPermissionDenied:
      return "Permission denied\n";
    case kInvalidDrive:
      return "Invalid drive specified\n";
    case kNotSameDevice:
      return "Not same device\n";
    case kUnlistedHostError:
      return unlistedText;
    default:
      break;
  }
  if (dosError >= kFirstOwnNumber && dosError < kUnlistedHostError) {
    return kOwnNumbers[dosError - kFirstOwnNumber].text;
  }
  return "Unknown error number\n";
}

}  // namespace platform
