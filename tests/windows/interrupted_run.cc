// The program's run as ferrow.exe makes it, stopped for good just before the copy's second write:
// a copy in progress, with its temporary on the disk, for drive_tests.sh to interrupt with Ctrl-C.
#include <windows.h>

#include "driver/run_mover.h"
#include "platform/faults.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  platform::faults::beforeNth(platform::FaultPoint::write, 2, [] { Sleep(INFINITE); });
  platform::exitProcess(ferrow::runMover(argc, argv));
}
