#include "driver/run_to_the_end.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/program_arguments.h"
#include "platform/screen_texts.h"

// The Windows program's only place the process ends. Windows hands the command line over in UTF-16
// (linked with -municode); the narrow main would get it in the ANSI code page, which cannot hold
// every name a path may have.
int wmain(int argc, wchar_t** argv) {
  char** arguments = nullptr;
  if (!platform::programArguments(argc, argv, arguments)) {
    platform::consoleWrite(platform::texts::kCommandLineTooLong);
    platform::exitProcess(ferrow::kExitUsage);
  }
  platform::exitProcess(ferrow::runToTheEnd(argc, arguments));
}
