// What a signal ending the process must not leave behind: hidden temporaries, and a terminal in the
// run's colours. A copy registers its temporary while it exists, the console its terminal's reset;
// SIGINT, SIGTERM and SIGHUP then remove every registered temporary, reset the terminal as a normal
// end does, and end the process by the same signal, as if it had not been caught. SIGXFSZ is ignored, so that a
// packet larger than the file size limit fails its write with EFBIG ("File too large") instead of
// ending the run. A signal the process was started with ignored stays ignored.
#pragma once

#include "platform_internal.h"  // on the include path of the platform and its tests only

#include <cstddef>

namespace platform {
namespace interrupt_cleanup {

// Installs the handlers, once per process.
void guardSignals();

// Registers the entry `name` of the directory open as `directory`; returns a slot for forget(), or
// -1 when every slot is taken (the temporary then has no clean-up on a signal).
int remember(int directory, const char* name);

// Unregisters a slot (-1 is ignored).
void forget(int slot);

// Has a signal that ends the process write `sequence` (`length` bytes, copied now, at most 32) to
// the terminal open as `terminal`, in one write, before the process ends. Installs the handlers.
void resetTerminalOnSignal(int terminal, const char* sequence, std::size_t length);

}  // namespace interrupt_cleanup
}  // namespace platform
