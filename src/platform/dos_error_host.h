// The host's half of the DOS error numbers. dos_error.cc keeps the last error and every text;
// dos_error_<host>.cc only maps its host's error codes onto the numbers named here.
#pragma once

#include <cstddef>

#include "platform/dos_error.h"

namespace platform {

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
};

// One row of a host's table: a host error code (Code is the host's own type) and its number.
template <typename Code>
struct HostErrorEntry {
  Code hostError;
  int dosError;
};

// Whether every row maps to a number with a text of its own (DOS's, or one of ours other than the
// catch-all) and no code is listed twice. Hosts check their table with it at compile time.
template <typename Code, std::size_t count>
constexpr bool tableIsSound(const HostErrorEntry<Code> (&table)[count]) {
  for (std::size_t i = 0; i < count; ++i) {
    const int number = table[i].dosError;
    const bool dosOwn = number == kNoSuchFile || number == kPermissionDenied ||
                        number == kInvalidDrive || number == kNotSameDevice;
    const bool ours =
        number >= kNoSpace && number <= kNotInCodePage && number != kUnlistedHostError;
    if (!dosOwn && !ours) return false;
    for (std::size_t j = i + 1; j < count; ++j) {
      if (table[j].hostError == table[i].hostError) return false;
    }
  }
  return true;
}

// The number `table` gives `hostError`, or kUnlistedHostError when it has no row for it.
template <typename Code, std::size_t count>
int lookUpHostError(const HostErrorEntry<Code> (&table)[count], int hostError) {
  for (const HostErrorEntry<Code>& entry : table) {
    if (static_cast<int>(entry.hostError) == hostError) return entry.dosError;
  }
  return kUnlistedHostError;
}

// The DOS number, or one of ours, for a host error (errno on POSIX, the Win32 error code on
// Windows); kUnlistedHostError for a code the host's table does not list.
int dosErrorForHostError(int hostError);

// The host error as the catch-all's text names it: an errno as it is, a Win32 code as the
// unsigned DWORD the host gave.
long long printableHostError(int hostError);

}  // namespace platform
