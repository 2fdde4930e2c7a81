// A test-only program that runs the real driver, as the shipped program does, with a power cut
// armed from its environment:
//
//   FERROW_CUT_AT=N        just before the run's Nth host call, every file system named by
//                          FERROW_CUT_DIRS is shut down without flushing its journal or its data,
//                          and the process is killed: what the disk holds then is what a power cut
//                          there would leave. An N past the run's last call cuts right after the
//                          run, before the process could exit: the power cut after a tosser saw 0.
//   FERROW_CUT_DIRS=a:b    directories, one on each file system to cut.
//   FERROW_CALLS_TO=FILE   writes every host call of the run to FILE, one "NUMBER NAME" a line
//                          ("748 fsync"), and last "total NUMBER", so that a test knows the range
//                          of N and where the barriers lie.
//
// A run that is cut ends by SIGKILL; one that is not ends with the driver's exit code. A cut that
// the kernel refuses ends the process with kCutRefused, so that no test takes it for a power cut.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/run_mover.h"
#include "platform/faults.h"
#include "platform/host.h"
#include "platform/process.h"

namespace {

// The shutdown ioctl, which ext4 (EXT4_IOC_SHUTDOWN) and xfs (XFS_IOC_GOINGDOWN) share under one
// number, and its flag that writes back neither the journal nor the data. The C library's
// headers do not carry either.
const unsigned long kShutDownFileSystem = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t kShutDownWithoutLogFlush = 0x2;

constexpr int kCutRefused = 125;

std::vector<int> openCutDirectories(const char* list) {
  std::vector<int> directories;
  std::string rest = list;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string path = rest.substr(0, colon);
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    if (path.empty()) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      std::fprintf(stderr, "power_cut_runner: cannot open %s: %s\n", path.c_str(),
                   std::strerror(errno));
      ::_exit(kCutRefused);
    }
    directories.push_back(fd);
  }
  return directories;
}

// The power cut: every file system stops where its disk is, then the process dies.
[[noreturn]] void cutPower(const std::vector<int>& directories) {
  for (const int fd : directories) {
    std::uint32_t flags = kShutDownWithoutLogFlush;
    if (::ioctl(fd, kShutDownFileSystem, &flags) != 0) {
      std::fprintf(stderr, "power_cut_runner: shutdown refused: %s\n", std::strerror(errno));
      ::_exit(kCutRefused);
    }
  }
  platform::host::killProcessNow();
}

}  // namespace

int main(int argc, char** argv) {
  namespace faults = platform::faults;
  const char* cutAt = std::getenv("FERROW_CUT_AT");
  const char* cutDirectories = std::getenv("FERROW_CUT_DIRS");
  const char* callsTo = std::getenv("FERROW_CALLS_TO");

  const std::vector<int> directories = openCutDirectories(cutDirectories ? cutDirectories : "");
  if (cutAt) {
    const unsigned n = static_cast<unsigned>(std::strtoul(cutAt, nullptr, 10));
    faults::beforeNthAny(n, [&directories] { cutPower(directories); });
  }
  // Calls the recorder does not see (allocations) still count: each recorded one is numbered by
  // the switch's own count, the number FERROW_CUT_AT takes.
  std::string calls;
  if (callsTo) {
    faults::recordCalls([&calls](const platform::HostCall& call) {
      calls += std::to_string(faults::callsSoFar()) + " " + call.call + "\n";
    });
  }

  const int exitCode = ferrow::runMover(argc, argv);
  const unsigned total = faults::callsSoFar();
  faults::reset();
  if (cutAt) cutPower(directories);

  if (callsTo) {
    calls += "total " + std::to_string(total) + "\n";
    FILE* out = std::fopen(callsTo, "w");
    if (!out || std::fputs(calls.c_str(), out) < 0 || std::fclose(out) != 0) {
      std::fprintf(stderr, "power_cut_runner: cannot write %s\n", callsTo);
      return kCutRefused;
    }
  }
  platform::exitProcess(exitCode);
}
