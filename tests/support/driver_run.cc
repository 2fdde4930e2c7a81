/*
 * Runs the driver inside the test process against a recording console, and builds the banner its
 * output is compared with. Both banner forms share bannerTitle and differ in beta sign and line
 * ends. belowBanner strips the console form, so that a test can compare the rest of the output
 * alone.
 */
#include "tests/support/driver_run.h"

#include <cstdio>

#include "driver/run_mover.h"
#include "ferrow_version.h"
#include "platform/dos_error.h"
#include "platform/files.h"

namespace ferrow::testing {

std::string bannerTitle(const std::string& betaSign) {
  char numbers[32];
  std::snprintf(numbers, sizeof numbers, "v.%u.%02u.", kVersionMajor, kVersionMinor);
  char beta[8];
  std::snprintf(beta, sizeof beta, "%X", kBetaLevel);
  return std::string("Ferrow ") + numbers + betaSign + beta;
}

std::string consoleBanner() {
  return bannerTitle(kBetaSignCp437) + "\r\nPacket mover for pointgate systems\r\n";
}

std::string plainBanner() {
  return bannerTitle(kBetaSignUtf8) + "\nPacket mover for pointgate systems\n";
}

std::string DriverRun::belowBanner() const {
  const std::string banner = consoleBanner();
  const std::string& text = console.text();
  return text.compare(0, banner.size(), banner) == 0 ? text.substr(banner.size()) : text;
}

DriverRun runDriver(std::vector<std::string> arguments) {
  // Writable strings, as the start-up passes them: the run upper-cases some in place.
  arguments.insert(arguments.begin(), "ferrow");
  std::vector<char*> argv;
  // These pointers refer into the strings of arguments, so that vector must not grow or be
  // reordered until runMover returns.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  platform::forgetCachedDirectories();
  platform::setLastError(0);
  DriverRun run;
  InstalledConsole installed(run.console);
  run.exitCode = runMover(static_cast<int>(arguments.size()), argv.data());
  return run;
}

}  // namespace ferrow::testing
