#include "driver/run_mover.h"
#include "platform/process.h"

int main(int argc, char** argv) { platform::exitProcess(ferrow::runMover(argc, argv)); }
