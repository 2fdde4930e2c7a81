// DOS error numbers on Windows. The host error is the Win32 error code (GetLastError). DOS's own
// numbers, and the numbers of our own for the other failures, are the POSIX host's, with the same
// texts, so an error line reads the same on both.
#include "platform/dos_error.h"

#include <windows.h>

#include <cstddef>
#include <cstdio>

namespace platform {
namespace {

// Our own numbers above 17 with their texts, as on the POSIX host; 45 on are Windows' alone.
struct OwnNumber {
  int dosError;
  const char* text;
};
constexpr int kNoSpace = 18;
constexpr int kInputOutput = 19;
constexpr int kNameTooLong = 20;
constexpr int kTooManyOpenFiles = 21;
constexpr int kNoMemory = 23;
constexpr int kBusy = 27;
constexpr int kInvalidArgument = 28;
constexpr int kBadHandle = 30;
constexpr int kBrokenPipe = 36;
constexpr int kNotSupported = 39;
constexpr int kNotImplemented = 41;
constexpr int kUnlistedHostError = 44;  // catch-all: its text names the host error
constexpr int kDriveNotReady = 45;
constexpr int kNotInCodePage = 46;
constexpr OwnNumber kOwnNumbers[] = {
    {kNoSpace, "No space left on device\n"},
    {kInputOutput, "Input/output error\n"},
    {kNameTooLong, "File name too long\n"},
    {kTooManyOpenFiles, "Too many open files\n"},
    {kNoMemory, "Cannot allocate memory\n"},
    {kBusy, "Device or resource busy\n"},
    {kInvalidArgument, "Invalid argument\n"},
    {kBadHandle, "Bad file descriptor\n"},
    {kBrokenPipe, "Broken pipe\n"},
    {kNotSupported, "Operation not supported\n"},
    {kNotImplemented, "Function not implemented\n"},
    {kDriveNotReady, "Drive not ready\n"},
    {kNotInCodePage, "Name has characters outside code page 437\n"},
};

struct HostErrorEntry {
  DWORD hostError;
  int dosError;
};

// The one place where Win32 error codes become DOS numbers; any code not listed is unlisted.
constexpr HostErrorEntry kHostErrors[] = {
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
    {ERROR_WRITE_PROTECT, kPermissionDenied},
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
    {ERROR_NO_UNICODE_TRANSLATION, kNotInCodePage},
};

constexpr bool hasOwnText(int dosError) {
  for (const OwnNumber& own : kOwnNumbers) {
    if (own.dosError == dosError) return true;
  }
  return false;
}

// Every code maps to a DOS number or to one of ours with a text, and no code is listed twice.
constexpr bool tableIsSound() {
  constexpr std::size_t count = sizeof kHostErrors / sizeof kHostErrors[0];
  for (std::size_t i = 0; i < count; ++i) {
    const int number = kHostErrors[i].dosError;
    const bool dosOwn = number == kNoSuchFile || number == kPermissionDenied ||
                        number == kInvalidDrive || number == kNotSameDevice;
    if (!dosOwn && !hasOwnText(number)) return false;
    for (std::size_t j = i + 1; j < count; ++j) {
      if (kHostErrors[j].hostError == kHostErrors[i].hostError) return false;
    }
  }
  return !hasOwnText(kUnlistedHostError);
}
static_assert(tableIsSound(), "every Win32 code listed once, every number with its text");

int lastErrorNumber = kNoError;

// The catch-all's text, naming the latest host error that had no entry. Static storage, so a
// pointer to it never dangles; room for the longest DWORD.
char unlistedText[48] = "Unknown host error\n";

int dosErrorFor(int hostError) {
  for (const HostErrorEntry& entry : kHostErrors) {
    if (static_cast<int>(entry.hostError) == hostError) return entry.dosError;
  }
  return kUnlistedHostError;
}

}  // namespace

int lastError() { return lastErrorNumber; }

void setLastError(int dosError) { lastErrorNumber = dosError; }

int setLastHostError(int hostError) {
  lastErrorNumber = dosErrorFor(hostError);
  if (lastErrorNumber == kUnlistedHostError) {
    std::snprintf(unlistedText, sizeof unlistedText, "Unknown host error %lu\n",
                  static_cast<unsigned long>(static_cast<DWORD>(hostError)));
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
  for (const OwnNumber& own : kOwnNumbers) {
    if (own.dosError == dosError) return own.text;
  }
  return "Unknown error number\n";
}

}  // namespace platform
