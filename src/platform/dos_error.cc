// The last error and the texts of the DOS numbers, the same on every host.
#include "platform/dos_error.h"

#include <cstddef>
#include <cstdio>

#include "platform/dos_error_table.h"
#include "platform/host.h"

namespace platform {
namespace {

// The texts of our own numbers, in number order from the first; the catch-all's is unlistedText.
constexpr int kFirstOwnNumber = kNoSpace;
constexpr const char* kOwnTexts[] = {
    "No space left on device\n",                    // kNoSpace
    "Input/output error\n",                         // kInputOutput
    "File name too long\n",                         // kNameTooLong
    "Too many open files\n",                        // kTooManyOpenFiles
    "Too many open files in system\n",              // kTooManyOpenFilesInSystem
    "Cannot allocate memory\n",                     // kNoMemory
    "File too large\n",                             // kFileTooLarge
    "Disk quota exceeded\n",                        // kQuotaExceeded
    "Too many levels of symbolic links\n",          // kTooManyLinkLevels
    "Device or resource busy\n",                    // kBusy
    "Invalid argument\n",                           // kInvalidArgument
    "No such device or address\n",                  // kNoSuchDeviceOrAddress
    "Bad file descriptor\n",                        // kBadHandle
    "Interrupted system call\n",                    // kInterrupted
    "Resource temporarily unavailable\n",           // kTryAgain
    "No such device\n",                             // kNoSuchDevice
    "Bad address\n",                                // kBadAddress
    "Illegal seek\n",                               // kIllegalSeek
    "Broken pipe\n",                                // kBrokenPipe
    "Value too large for defined data type\n",      // kValueTooLarge
    "Too many links\n",                             // kTooManyLinks
    "Operation not supported\n",                    // kNotSupported
    "Stale file handle\n",                          // kStaleHandle
    "Function not implemented\n",                   // kNotImplemented
    "Numerical result out of range\n",              // kOutOfRange
    "Transport endpoint is not connected\n",        // kNotConnected
    nullptr,                                        // kUnlistedHostError
    "Drive not ready\n",                            // kDriveNotReady
    "Name has characters outside code page 437\n",  // kNotInCodePage
    "Not a regular file\n",                         // kNotRegularFile
    "Packet changed while it was moved\n",          // kChangedWhileMoved
    "Not a directory\n",                            // kNotADirectory
    "Read-only file system\n",                      // kReadOnlyFileSystem
};
constexpr int kOwnCount = static_cast<int>(sizeof kOwnTexts / sizeof kOwnTexts[0]);
static_assert(kFirstOwnNumber == kNotSameDevice + 1, "our numbers follow DOS's own");
static_assert(kFirstOwnNumber + kOwnCount - 1 == kLastOwnError, "one text for every number");
static_assert(kOwnTexts[kUnlistedHostError - kFirstOwnNumber] == nullptr,
              "the catch-all's text is written when it is set");

int lastErrorNumber = kNoError;
ErrorCause lastCause;

// The catch-all's text, naming the latest host error that had no entry: the host's own text for
// it, or its number where the host has none. Static storage, so a pointer to it never dangles; it
// is rewritten only when another unlisted error is set. Room for every text the C library and
// Windows give in English, and for the longest number whatever its sign.
char unlistedText[160] = "Unknown host error\n";

}  // namespace

int lastError() { return lastErrorNumber; }

void setLastError(int dosError) {
  lastErrorNumber = dosError;
  lastCause = ErrorCause{dosError, 0, false};
}

int setLastHostError(int hostError) {
  lastErrorNumber = host::dosErrorFor(hostError);
  lastCause = ErrorCause{lastErrorNumber, hostError, true};
  if (lastErrorNumber == kUnlistedHostError) {
    // The host's text, with its line feed; never cut: a text that would not fit whole gives way to
    // the number.
    char described[sizeof unlistedText - 1];
    const bool hasText = host::describeError(hostError, described, sizeof described);
    if (!hasText || std::snprintf(unlistedText, sizeof unlistedText, "%s\n", described) >=
                        static_cast<int>(sizeof unlistedText)) {
      std::snprintf(unlistedText, sizeof unlistedText, "Unknown host error %lld\n",
                    host::printableError(hostError));
    }
  }
  return lastErrorNumber;
}

ErrorCause lastErrorCause() { return lastCause; }

void setLastErrorCause(const ErrorCause& cause) {
  if (cause.fromHost) {
    setLastHostError(cause.hostError);
  } else {
    setLastError(cause.dosError);
  }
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
  if (dosError >= kFirstOwnNumber && dosError < kFirstOwnNumber + kOwnCount) {
    return kOwnTexts[dosError - kFirstOwnNumber];
  }
  return "Unknown error number\n";
}

}  // namespace platform
