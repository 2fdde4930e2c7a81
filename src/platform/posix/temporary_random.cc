#include "platform/posix/temporary_random.h"

#include <cerrno>
#include <cstring>

#include "platform/host.h"
#include "platform/host_failure.h"
#include "platform/posix/host_calls.h"

namespace platform {
namespace {

// Random bytes are drawn from the host for many names at once, but for one name the first time: a
// call that copies one packet needs no more.
unsigned char pool[kTemporarySuffixLength * 64];
std::size_t left = 0;
bool drawnBefore = false;

}  // namespace

bool host::temporaryRandom(unsigned char (&random)[kTemporarySuffixLength]) {
  if (left < sizeof random) {
    const std::size_t wanted = drawnBefore ? sizeof pool : sizeof random;
    const ssize_t got = sys::getRandom(pool, wanted);
    if (got != static_cast<ssize_t>(wanted)) return failWithHostError(got < 0 ? errno : EAGAIN);
    left = wanted;
    drawnBefore = true;
  }
  left -= sizeof random;
  std::memcpy(random, pool + left, sizeof random);
  return true;
}

void forgetDrawnRandom() {
  left = 0;
  drawnBefore = false;
}

}  // namespace platform
