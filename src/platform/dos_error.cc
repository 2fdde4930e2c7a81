// The last error and the texts of the DOS numbers, the same on every host.
#include "platform/dos_error.h"

#include <cstddef>
#include <cstdio>

#include "platform/dos_error_table.h"
#include "platform/host.h"
#include "platform/screen_texts.h"

namespace platform {
namespace {

// The texts of our own numbers, in number order from the first; the catch-all's is unlistedText.
constexpr int kFirstOwnNumber = kNoSpace;
constexpr const auto& kOwnTexts = texts::kOwnErrorTexts;
constexpr int kOwnCount = static_cast<int>(sizeof kOwnTexts / sizeof kOwnTexts[0]);
static_assert(kFirstOwnNumber == kNotSameDevice + 1, "our numbers follow DOS's own");
static_assert(kFirstOwnNumber + kOwnCount - 1 == kLastOwnError, "one text for every number");
static_assert(kOwnTexts[kUnlistedHostError - kFirstOwnNumber] == nullptr,
              "the catch-all's text is written when it is set");

int lastErrorNumber = kNoError;
ErrorCause lastCause;

// The catch-all's text, naming the latest host error that had no entry: the host's own text for
// it, or its number where the host has none (kUnlistedErrorText until the first). Static storage,
// so a pointer to it never dangles; it is rewritten only when another unlisted error is set. Room
// for every text the C library and Windows give in English, and for the longest number whatever
// its sign.
char unlistedText[160] = {};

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
      std::snprintf(unlistedText, sizeof unlistedText, texts::kUnlistedErrorNumberFormat,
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
      return texts::kNoErrorText;
    case kNoSuchFile:
      return texts::kNoSuchFileText;
    case kPermissionDenied:
      return texts::kPermissionDeniedText;
    case kInvalidDrive:
      return texts::kInvalidDriveText;
    case kNotSameDevice:
      return texts::kNotSameDeviceText;
    case kUnlistedHostError:
      if (unlistedText[0] == '\0') {
        std::snprintf(unlistedText, sizeof unlistedText, "%s", texts::kUnlistedErrorText);
      }
      return unlistedText;
    default:
      break;
  }
  if (dosError >= kFirstOwnNumber && dosError < kFirstOwnNumber + kOwnCount) {
    return kOwnTexts[dosError - kFirstOwnNumber];
  }
  return texts::kUnknownNumberText;
}

}  // namespace platform
