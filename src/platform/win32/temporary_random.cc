// The random bytes of the Windows host's temporary names (host::temporaryRandom).
#include <windows.h>

#include "platform/host.h"
#include "platform/win32/host_calls.h"
#include "platform/win32/host_error.h"

namespace platform {

bool host::temporaryRandom(unsigned char (&random)[kTemporarySuffixLength]) {
  return sys::randomBytes(random, sizeof random) || failWithHostError(lastHostError());
}

}  // namespace platform
