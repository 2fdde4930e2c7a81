#include "driver/run_mover.h"
#include "platform/process.h"

// The only place the process ends: the run returns its exit code whatever happens.
int main(int argc, char** argv) { platform::exitProcess(ferrow::runMover(argc, argv)); }
