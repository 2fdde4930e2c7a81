// The driver run in-process, as the program's main runs it, and the banner that starts every run.
#pragma once

#include <string>
#include <vector>

#include "tests/support/recording_console.h"

namespace ferrow::testing {

// The beta sign: code page 437 as the console is given it, UTF-8 as a UTF-8 terminal shows it.
inline const std::string kBetaSignCp437 = "\xE1";
inline const std::string kBetaSignUtf8 = "\xC3\x9F";

// The banner's first line without its line end, e.g. "Ferrow v.1.01.ß0", from the generated
// version numbers, so that a new version changes no test.
std::string bannerTitle(const std::string& betaSign);

// The banner's two lines as the run writes them to its console.
std::string consoleBanner();

// The banner's two lines as a UTF-8 screen shows them or standard error receives them: plain
// text, each line ended by a line feed.
std::string plainBanner();

struct DriverRun {
  int exitCode = -1;
  RecordingConsole console;

  // The console's text after the banner; all of it when it does not start with the banner, so
  // that a comparison shows what came instead.
  std::string belowBanner() const;
};

// Runs the driver with `arguments` after the program name, on a recording console installed for
// the run's length. Like a new process, the run starts with no directory cached and no last
// error, so that it sees what the test put on disk; faults armed before the call stay armed.
DriverRun runDriver(std::vector<std::string> arguments);

}  // namespace ferrow::testing
