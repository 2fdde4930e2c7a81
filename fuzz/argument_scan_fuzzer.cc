// The driver's run with any command line, the usage screen included, on a platform whose file
// services all refuse, so that nothing on disk is created, moved or deleted whatever the arguments
// name. The console is a recording one, so nothing is printed.
//
// Input: one control byte (bit 0: the working directory is unreadable too; bits 1-3: the host
// error every refused call gives), one byte n (when non-zero, the nth allocation fails), then the
// arguments after the program name, separated by NUL bytes: any bytes, any number of them,
// empty ones included.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/run_mover.h"
#include "driver/screens.h"
#include "platform/console.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/screen_texts.h"
#include "tests/support/recording_console.h"

namespace {

using platform::FaultPoint;

constexpr int kHostErrors[8] = {ENOENT, EACCES, EXDEV, ENOSPC, EIO, EPERM, ENOTDIR, EROFS};

// Every host call but the working directory's (its own control bit), the console's and the
// heap's (an allocation byte of its own).
constexpr FaultPoint kFileServices[] = {
    FaultPoint::open,  FaultPoint::read,          FaultPoint::write,  FaultPoint::sync,
    FaultPoint::close, FaultPoint::rename,        FaultPoint::link,   FaultPoint::unlink,
    FaultPoint::stat,  FaultPoint::readDirectory, FaultPoint::access, FaultPoint::random};

// The banner's lines at the top of every run.
constexpr std::size_t kBannerLines = 2;

// The longest path a "Moving" line may name on either side.
constexpr std::size_t kMaxPathText = 79;

// The run's console text, shown with a failed check so that the report needs no rerun.
const std::string* runText = nullptr;

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "argument scan fuzzer: %s\n", what);
  if (runText != nullptr) {
    std::fprintf(stderr, "console text:\n");
    std::fwrite(runText->data(), 1, runText->size(), stderr);
    std::fprintf(stderr, "\n");
  }
  std::abort();
}

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The command lines the usage screen is for, by the manual's rule: fewer than three arguments,
// or any argument that begins with "?" or "/?". The run decides for itself; this is what it is
// checked against.
bool asksForUsage(const std::vector<std::string>& arguments) {
  if (arguments.size() < 3) return true;
  for (const std::string& argument : arguments) {
    if (startsWith(argument, "?") || startsWith(argument, "/?")) return true;
  }
  return false;
}

// The lines of a text, each without its line end.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// With arguments free of line ends, every line is one the run prints: one "Moving" or "Cannot
// move" line per packet argument (or the refusal of an output path too long, alone), each refusal
// naming the argument or path whole, each move followed by the error line of its refused file
// services, or of the output directory that cannot take it.
void checkLines(const std::vector<std::string>& lines, const std::vector<std::string>& upperCased) {
  const std::string moving = "Moving ";
  const std::string cannotMove = "Cannot move ";
  const std::string outputRefused = "Output path ";
  std::size_t moves = 0;
  std::size_t refusals = 0;
  std::size_t outputRefusals = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty() || startsWith(line, "   ")) continue;
    if (startsWith(line, moving)) {
      ++moves;
      require(line.size() <= moving.size() + kMaxPathText + 4 + kMaxPathText,
              "a Moving line names a path longer than 79 characters");
      require(i + 1 < lines.size() && startsWith(lines[i + 1], "   "),
              "a move on a refusing platform printed no error line");
    } else if (startsWith(line, cannotMove)) {
      ++refusals;
      // A packet refused at the scan is named whole, as given; one refused at its move is named
      // by its source path, which is never longer than 79 characters. The reasons are the run's.
      bool known = false;
      for (std::size_t a = 2; a < upperCased.size(); ++a) {
        known |= startsWith(line, cannotMove + upperCased[a] + ": ");
      }
      const std::size_t colon = line.find(": ", cannotMove.size());
      known |= colon != std::string::npos && colon - cannotMove.size() <= kMaxPathText;
      require(known, "a refusal names neither a whole argument nor a path");
    } else if (startsWith(line, outputRefused)) {
      ++outputRefusals;
      require(line.find(": " + upperCased[0]) != std::string::npos,
              "the output path's refusal does not name it whole");
    } else {
      require(false, "a line the run never prints");
    }
  }
  if (outputRefusals != 0) {
    require(outputRefusals == 1 && moves == 0 && refusals == 0,
            "a refused output path did not end the run");
  } else {
    require(moves + refusals == upperCased.size() - 2,
            "not every packet argument got one Moving or one Cannot move line");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool workingDirectoryFails = (data[0] & 1) != 0;
  const int hostError = kHostErrors[(data[0] >> 1) & 7];
  const unsigned failingAllocation = data[1];

  std::vector<std::string> arguments(1);
  for (std::size_t i = 2; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back() += static_cast<char>(data[i]);
    }
  }
  std::vector<std::string> writable = arguments;
  std::vector<char*> argv;
  std::string programName = "ferrow";
  argv.push_back(programName.data());
  for (std::string& argument : writable) argv.push_back(argument.data());
  argv.push_back(nullptr);

  platform::faults::reset();
  for (const FaultPoint point : kFileServices) platform::faults::failAll(point, hostError);
  if (workingDirectoryFails) platform::faults::failAll(FaultPoint::workingDirectory, hostError);
  if (failingAllocation != 0) {
    platform::faults::failNth(FaultPoint::allocate, failingAllocation, ENOMEM);
  }
  ferrow::testing::RecordingConsole console;
  platform::installConsole(&console);
  const int exitCode = ferrow::runMover(static_cast<int>(argv.size() - 1), argv.data());
  platform::installConsole(nullptr);
  unsigned hostCalls = platform::faults::callsSoFar(FaultPoint::workingDirectory);
  for (const FaultPoint point : kFileServices) hostCalls += platform::faults::callsSoFar(point);
  platform::faults::reset();
  platform::forgetCachedDirectories();

  const std::string& text = console.text();
  runText = &text;
  require(startsWith(text, platform::texts::kProgramName), "the run does not start with the banner");

  if (asksForUsage(arguments)) {
    // The help request is found before anything else is done: no argument changed, no host call.
    require(exitCode == 1, "a usage screen did not exit 1");
    require(writable == arguments, "an argument was changed on the way to the usage screen");
    require(hostCalls == 0, "a host call was made on the way to the usage screen");
    // The banner in its colour, then the usage screen in its own, and nothing else.
    const auto& spans = console.spans();
    require(spans.size() == 2 && spans[1].attribute == ferrow::kUsageAttribute &&
                startsWith(spans[1].text, "Usage:"),
            "the usage screen is not all that follows the banner");
    runText = nullptr;
    return 0;
  }
  // Every packet is refused or its move fails, and there is at least one packet argument.
  require(exitCode == 2, "a run on a refusing platform did not exit 2");
  for (const auto& span : console.spans()) {
    require(span.attribute != ferrow::kUsageAttribute, "a run showed the usage screen");
  }

  std::vector<std::string> upperCased;
  bool lineEndInArguments = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    upperCased.push_back(upper(arguments[i]));
    require(writable[i] == arguments[i], "an argument was changed");
    lineEndInArguments |= arguments[i].find_first_of("\r\n") != std::string::npos;
  }

  // A text cut short for want of memory says so, and loses its line end with the rest.
  const bool cutShort = text.find(" [text cut short: out of memory]") != std::string::npos;
  require(!cutShort || failingAllocation != 0, "a text was cut short with memory to spare");
  if (!lineEndInArguments && !cutShort) {
    std::vector<std::string> lines = linesOf(text);
    require(lines.size() >= kBannerLines, "the banner is missing");
    lines.erase(lines.begin(), lines.begin() + kBannerLines);
    checkLines(lines, upperCased);
  }
  runText = nullptr;
  return 0;
}
