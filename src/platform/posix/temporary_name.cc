#include "platform/posix/temporary_name.h"

#include <cerrno>
#include <cstring>

#include "platform/dos_error.h"
#include "platform/posix/host_calls.h"
#include "platform/temporary_suffix.h"

namespace platform {
namespace {

// Random bytes are drawn from the host for many names at once, but for one name the first time: a
// call that copies one packet needs no more.
unsigned char pool[kTemporarySuffixLength * 64];
std::size_t left = 0;
bool drawnBefore = false;

bool fail(int hostError) {
  setLastHostError(hostError);
  return false;
}

}  // namespace

// Hidden, and ending in the suffix rather than in the packet's extension, so that a processor that
// takes *.PKT never takes a copy still being written, nor one a crash left behind.
bool temporaryNameFor(const std::string& name, std::string& temporary) {
  // Random bytes are drawn from the host for many names at once.
  unsigned char random[kTemporarySuffixLength];
  if (!drawTemporaryRandom(random)) {
    if (left < sizeof random) {
      const std::size_t wanted = drawnBefore ? sizeof pool : sizeof random;
      const ssize_t got = sys::getRandom(pool, wanted);
      if (got != static_cast<ssize_t>(wanted)) return fail(got < 0 ? errno : EAGAIN);
      left = wanted;
      drawnBefore = true;
    }
    left -= sizeof random;
    std::memcpy(random, pool + left, sizeof random);
  }
  char suffix[kTemporarySuffixLength + 1];
  makeTemporarySuffix(random, suffix);
  temporary = "." + name + "." + suffix;
  return true;
}

void forgetDrawnRandom() {
  left = 0;
  drawnBefore = false;
}

}  // namespace platform
