#include <new>

#include "driver/run_mover.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/screen_texts.h"

// The only place the process ends: the run returns its exit code whatever happens. No failure of
// the run is an exception; should one reach here all the same, it ends the run as a failure the
// tosser sees (exit 2, so it keeps its packets), with a line, rather than as an abort. Every packet
// is whole in one place at every instant, so stopping between two host calls loses none.
int main(int argc, char** argv) {
  int exitCode = ferrow::kExitNotAllMoved;
  try {
    exitCode = ferrow::runMover(argc, argv);
  } catch (const std::bad_alloc&) {
    platform::consoleWrite(platform::texts::kRunStoppedNoMemory);
  } catch (...) {
    platform::consoleWrite(platform::texts::kRunStoppedUnexpectedly);
  }
  platform::exitProcess(exitCode);
}
