// DOS error numbers on Windows: the host error is the Win32 error code (GetLastError).
#include <windows.h>

#include "platform/dos_error_table.h"
#include "platform/host.h"

namespace platform {
namespace {

// The one place where Win32 error codes become DOS numbers; any code not listed is unlisted.
constexpr HostErrorEntry<DWORD> kHostErrors[] = {
    {ERROR_FILE_NOT_FOUND, kNoSuchFile},
    {ERROR_PATH_NOT_FOUND, kNoSuchFile},
    // A name the file system cannot hold (a wildcard, a colon inside it) names no file.
    {ERROR_INVALID_NAME, kNoSuchFile},
    {ERROR_BAD_PATHNAME, kNoSuchFile},
    {ERROR_DIRECTORY, kNoSuchFile},
    {ERROR_BAD_NETPATH, kNoSuchFile},
    {ERROR_BAD_NET_NAME, kNoSuchFile},
    {ERROR_ACCESS_DENIED, kPermissionDenied},
    {ERROR_ALREADY_EXISTS, kPermissionDenied},
    {ERROR_FILE_EXISTS, kPermissionDenied},
    {ERROR_SHARING_VIOLATION, kPermissionDenied},
    {ERROR_LOCK_VIOLATION, kPermissionDenied},
    {ERROR_DIR_NOT_EMPTY, kPermissionDenied},
    {ERROR_CURRENT_DIRECTORY, kPermissionDenied},
    {ERROR_INVALID_DRIVE, kInvalidDrive},
    {ERROR_NOT_SAME_DEVICE, kNotSameDevice},
    {ERROR_DISK_FULL, kNoSpace},
    {ERROR_HANDLE_DISK_FULL, kNoSpace},
    {ERROR_READ_FAULT, kInputOutput},
    {ERROR_WRITE_FAULT, kInputOutput},
    {ERROR_CRC, kInputOutput},
    {ERROR_SECTOR_NOT_FOUND, kInputOutput},
    {ERROR_GEN_FAILURE, kInputOutput},
    {ERROR_IO_DEVICE, kInputOutput},
    {ERROR_FILENAME_EXCED_RANGE, kNameTooLong},
    {ERROR_BUFFER_OVERFLOW, kNameTooLong},
    {ERROR_TOO_MANY_OPEN_FILES, kTooManyOpenFiles},
    {ERROR_NOT_ENOUGH_MEMORY, kNoMemory},
    {ERROR_OUTOFMEMORY, kNoMemory},
    {ERROR_BUSY, kBusy},
    {ERROR_INVALID_PARAMETER, kInvalidArgument},
    {ERROR_INVALID_HANDLE, kBadHandle},
    {ERROR_BROKEN_PIPE, kBrokenPipe},
    {ERROR_NO_DATA, kBrokenPipe},
    {ERROR_NOT_SUPPORTED, kNotSupported},
    {ERROR_INVALID_FUNCTION, kNotImplemented},
    {ERROR_CALL_NOT_IMPLEMENTED, kNotImplemented},
    {ERROR_NOT_READY, kDriveNotReady},
    {ERROR_WRITE_PROTECT, kReadOnlyFileSystem},
    {ERROR_CANT_RESOLVE_FILENAME, kTooManyLinkLevels},
    // A path that is not UTF-8 (the program makes none) names no file.
    {ERROR_NO_UNICODE_TRANSLATION, kNoSuchFile},
};
static_assert(tableIsSound(kHostErrors),
              "every Win32 code listed once, every number with its text");

}  // namespace

int host::dosErrorFor(int hostError) { return lookUpHostError(kHostErrors, hostError); }

long long host::printableError(int hostError) { return static_cast<DWORD>(hostError); }

bool host::describeError(int hostError, char* buffer, std::size_t size) {
  // The system's own message, in English where it has one; its closing full stop and line end go.
  if (size == 0) return false;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(hostError), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer,
      static_cast<DWORD>(size), nullptr);
  if (length == 0 || length >= size) return false;
  std::size_t end = length;
  while (end > 0 && (buffer[end - 1] == '\r' || buffer[end - 1] == '\n' ||
                     buffer[end - 1] == ' ' || buffer[end - 1] == '.')) {
    --end;
  }
  buffer[end] = '\0';
  return end > 0;
}

}  // namespace platform
