// DOS error numbers: every failing file service sets one, and an error line prints its text.
#pragma once

namespace platform {

enum DosError : int {
  kNoError = 0,
  kNoSuchFile = 2,  // "No such file or directory"
  kPermissionDenied = 5,
  kInvalidDrive = 15,
  kNotSameDevice = 17,
  // Host errors with no DOS number of their own get numbers above 17 (OwnError below), the same
  // numbers and texts on every host.
};

// Our own numbers for failures DOS has no number for. Both hosts share them and their texts, so an
// error line reads the same on either; each host maps onto those that fit its own errors.
enum OwnError : int {
  kNoSpace = 18,
  kInputOutput = 19,
  kNameTooLong = 20,
  kTooManyOpenFiles = 21,
  kTooManyOpenFilesInSystem = 22,
  kNoMemory = 23,
  kFileTooLarge = 24,
  kQuotaExceeded = 25,
  kTooManyLinkLevels = 26,
  kBusy = 27,
  kInvalidArgument = 28,
  kNoSuchDeviceOrAddress = 29,
  kBadHandle = 30,
  kInterrupted = 31,
  kTryAgain = 32,
  kNoSuchDevice = 33,
  kBadAddress = 34,
  kIllegalSeek = 35,
  kBrokenPipe = 36,
  kValueTooLarge = 37,
  kTooManyLinks = 38,
  kNotSupported = 39,
  kStaleHandle = 40,
  kNotImplemented = 41,
  kOutOfRange = 42,
  kNotConnected = 43,
  kUnlistedHostError = 44,  // the catch-all: its text names the host error
  kDriveNotReady = 45,
  kNotInCodePage = 46,
  kNotRegularFile = 47,     // a directory, device, FIFO, socket or symbolic link named as a file
  kChangedWhileMoved = 48,  // the source was replaced, truncated or grown during its copy
  kNotADirectory = 49,
  kReadOnlyFileSystem = 50,
  kLastOwnError = kReadOnlyFileSystem,
};

// The error number of the last failed platform call; kNoError before any failure.
int lastError();

// Sets the error number directly, with a DOS number.
void setLastError(int dosError);

// Maps a host error (errno on POSIX) to its DOS number and sets it. Returns the DOS number.
int setLastHostError(int hostError);

// What set the last error, for one that must be reported again later (a failed stream's cause):
// set back, it gives the same number and, for a host error that has none of its own, the same
// text, whatever was set in between.
struct ErrorCause {
  int dosError = kNoError;
  int hostError = 0;  // with fromHost
  bool fromHost = false;
};
ErrorCause lastErrorCause();
void setLastErrorCause(const ErrorCause& cause);

// The text for a DOS error number, ending in its own line feed, e.g. "Not same device\n".
// Never null, whatever the number.
const char* errorText(int dosError);

}  // namespace platform
