// DOS error numbers: every failing file service sets one, and an error line prints its text.
#pragma once

namespace platform {

enum DosError : int {
  kNoError = 0,
  kNoSuchFile = 2,      // "No such file or directory"
  kPermissionDenied = 5,
  kInvalidDrive = 15,
  kNotSameDevice = 17,
  // Host errors with no DOS number of their own get numbers above 17 (platform/dos_error_host.h),
  // the same numbers and texts on every host.
};

// The error number of the last failed platform call; kNoError before any failure.
int lastError();

// Sets the error number directly, with a DOS number.
void setLastError(int dosError);

// Maps a host error (errno on POSIX) to its DOS number and sets it. Returns the DOS number.
int setLastHostError(int hostError);

// The text for a DOS error number, ending in its own line feed, e.g. "Not same device\n".
// Never null, whatever the number.
const char* errorText(int dosError);

}  // namespace platform
