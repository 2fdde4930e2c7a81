// The last resort of both programs' main, the memory rule's boundary (platform/heap.h): no failure
// of the run is an exception; should one reach here all the same, it ends the run as a failure
// the tosser sees (exit 2, so it keeps its packets), with a line, rather than as an abort. Every
// packet is whole in one place at every instant, so stopping between two host calls loses none.
#pragma once

#include <new>

#include "driver/run_mover.h"
#include "platform/console.h"
#include "platform/screen_texts.h"

namespace ferrow {

// runMover's exit code, or kExitNotAllMoved with the line that says why the run stopped.
inline int runToTheEnd(int argc, char** argv) {
  try {
    return runMover(argc, argv);
  } catch (const std::bad_alloc&) {
    platform::consoleWrite(platform::texts::kRunStoppedNoMemory);
  } catch (...) {
    platform::consoleWrite(platform::texts::kRunStoppedUnexpectedly);
  }
  return kExitNotAllMoved;
}

}  // namespace ferrow
