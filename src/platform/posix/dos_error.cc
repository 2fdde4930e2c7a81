// DOS error numbers on a POSIX host: the host error is errno.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dos_error_table.h"
#include "platform/host.h"

namespace platform {
namespace {

// The one place where errno values become DOS numbers. Those DOS has no number for keep one of
// ours, whose text is the host's own.
constexpr HostErrorEntry<int> kHostErrors[] = {
    {ENOENT, kNoSuchFile},
    {ENOTDIR, kNoSuchFile},
    {EEXIST, kPermissionDenied},
    {ENOTEMPTY, kPermissionDenied},
    {EACCES, kPermissionDenied},
    {EPERM, kPermissionDenied},
    {EISDIR, kPermissionDenied},
    {EROFS, kReadOnlyFileSystem},
    {ETXTBSY, kPermissionDenied},
    {EXDEV, kNotSameDevice},
    {ENOSPC, kNoSpace},
    {EIO, kInputOutput},
    {ENAMETOOLONG, kNameTooLong},
    {EMFILE, kTooManyOpenFiles},
    {ENFILE, kTooManyOpenFilesInSystem},
    {ENOMEM, kNoMemory},
    {EFBIG, kFileTooLarge},
    {EDQUOT, kQuotaExceeded},
    {ELOOP, kTooManyLinkLevels},
    {EBUSY, kBusy},
    {EINVAL, kInvalidArgument},
    {ENXIO, kNoSuchDeviceOrAddress},
    {EBADF, kBadHandle},
    {EINTR, kInterrupted},
    {EAGAIN, kTryAgain},
    {ENODEV, kNoSuchDevice},
    {EFAULT, kBadAddress},
    {ESPIPE, kIllegalSeek},
    {EPIPE, kBrokenPipe},
    {EOVERFLOW, kValueTooLarge},
    {EMLINK, kTooManyLinks},
    {EOPNOTSUPP, kNotSupported},
    {ESTALE, kStaleHandle},
    {ENOSYS, kNotImplemented},
    {ERANGE, kOutOfRange},
    {ENOTCONN, kNotConnected},
};
static_assert(tableIsSound(kHostErrors), "every errno listed once, every number with its text");

}  // namespace

int host::dosErrorFor(int hostError) { return lookUpHostError(kHostErrors, hostError); }

long long host::printableError(int hostError) { return hostError; }

bool host::describeError(int hostError, char* buffer, std::size_t size) {
  // The C library's own text, which names a network mount's errors (ECONNRESET: "Connection reset
  // by peer"). Its answer for a number it does not know is no text at all.
  char scratch[256];
  const char* text = strerror_r(hostError, scratch, sizeof scratch);
  if (text == nullptr || std::strncmp(text, "Unknown error", 13) == 0) return false;
  const int length = std::snprintf(buffer, size, "%s", text);
  return length > 0 && static_cast<std::size_t>(length) < size;
}

}  // namespace platform
