// The random suffix of a copy's temporary name, the same on every host: six letters and digits
// that make the hidden name unlikely to meet another run's.
#pragma once

#include "platform_internal.h"  // on the include path of the platform and its tests only

#include <cstddef>

namespace platform {

constexpr std::size_t kTemporarySuffixLength = 6;

// Turns host random bytes into the suffix; `suffix` has room for kTemporarySuffixLength + 1.
inline void makeTemporarySuffix(const unsigned char (&random)[kTemporarySuffixLength],
                                char* suffix) {
  static constexpr char kLetters[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  for (std::size_t i = 0; i < kTemporarySuffixLength; ++i) {
    suffix[i] = kLetters[random[i] % (sizeof kLetters - 1)];
  }
  suffix[kTemporarySuffixLength] = '\0';
}

// A test seam: with a source set, temporary names take their random bytes from it instead of the
// host, so that a test can put a real file under the name the next copy will try.
using TemporaryRandomSource = void (*)(unsigned char (&random)[kTemporarySuffixLength]);
void setTemporaryRandomSource(TemporaryRandomSource source);  // null: the host's random bytes

// Fills `random` from the source set, and returns true; false when none is set.
bool drawTemporaryRandom(unsigned char (&random)[kTemporarySuffixLength]);

}  // namespace platform
