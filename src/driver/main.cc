#include "driver/run_to_the_end.h"
#include "platform/process.h"

// The only place the process ends: the run returns its exit code whatever happens.
int main(int argc, char** argv) { platform::exitProcess(ferrow::runToTheEnd(argc, argv)); }
