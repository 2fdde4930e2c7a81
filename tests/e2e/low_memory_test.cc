// The built program under an address-space limit, swept from the least it can start in upwards:
// whatever allocation fails, the run ends with exit 0 or 2, never by an abort or a signal, every
// packet it was given is whole in exactly one place, and every packet not moved has a line.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/second_file_system.h"

namespace ferrow {
namespace {

using testing::fileExists;
using testing::readFile;
using testing::ScratchDir;
using testing::writeFile;

struct Ended {
  bool exited = false;
  int code = -1;
  int signal = 0;
};

// Runs the program with `arguments` in `directory`, with no terminal, its address space limited to
// `limit` bytes and standard error written to `errorFile`.
Ended runLimited(const std::vector<std::string>& arguments, const std::string& directory,
                 rlim_t limit, const std::string& errorFile) {
  std::vector<std::string> argv = {FERROW_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int error = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int nothing = open("/dev/null", O_RDONLY);
    const rlimit bound{limit, limit};
    if (error < 0 || nothing < 0 || setsid() < 0 || dup2(error, STDERR_FILENO) < 0 ||
        dup2(nothing, STDIN_FILENO) < 0 || chdir(directory.c_str()) != 0 ||
        setrlimit(RLIMIT_AS, &bound) != 0) {
      _exit(120);
    }
    execv(pointers[0], pointers.data());
    _exit(121);
  }
  Ended ended;
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return ended;
  ended.exited = WIFEXITED(status);
  ended.code = ended.exited ? WEXITSTATUS(status) : -1;
  ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return ended;
}

// Every entry but "." and "..", hidden ones included.
int entryCount(const std::string& path) {
  int count = 0;
  if (DIR* directory = opendir(path.c_str())) {
    while (const dirent* entry = readdir(directory)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") ++count;
    }
    closedir(directory);
  }
  return count;
}

std::string packetName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "%08X.PKT", i);
  return name;
}

class LowMemoryTest : public ::testing::TestWithParam<bool> {
 protected:
  // The least address space, to 16 KB, that the program shows its usage screen in with the same
  // command line and a help request after it: below it the kernel, the loader and the C library
  // cannot start it at all, whatever the program does.
  rlim_t startingFloor(std::vector<std::string> arguments) {
    arguments.push_back("/?");
    const auto usage = [&](rlim_t limit) {
      return runLimited(arguments, scratch.path(), limit, scratch / "usage.err").code == 1;
    };
    rlim_t low = 256 * 1024;
    rlim_t high = 64 * 1024 * 1024;
    if (!usage(high)) return 0;
    while (high - low > 16 * 1024) {
      const rlim_t middle = (low + high) / 2;
      (usage(middle) ? high : low) = middle;
    }
    return high;
  }

  ScratchDir scratch;
};

TEST_P(LowMemoryTest, EveryRunEndsZeroOrTwoWithEveryPacketWholeInOnePlace) {
  const bool acrossFileSystems = GetParam();
  if (acrossFileSystems) FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(scratch.path(), "/dev/shm");
  const ScratchDir memory("/dev/shm");
  const std::string outbound = scratch / "out";
  const std::string inbound = acrossFileSystems ? memory / "in" : scratch / "in";
  constexpr int kPackets = 3000;
  std::vector<std::string> arguments = {inbound, "x.arc"};
  for (int i = 0; i < kPackets; ++i) arguments.push_back(packetName(i));
  const rlim_t floor = startingFloor(arguments);
  if (floor == 0) {
    GTEST_SKIP() << "the program does not start under a 64 MB address space (a sanitizer build)";
  }

  bool someMovedSomeNot = false;
  bool allMoved = false;
  constexpr rlim_t kStep = 96 * 1024;
  for (rlim_t limit = floor; limit < floor + 8 * 1024 * 1024 && !allMoved; limit += kStep) {
    SCOPED_TRACE("address space " + std::to_string(limit));
    ASSERT_EQ(0, mkdir(outbound.c_str(), 0777));
    ASSERT_EQ(0, mkdir(inbound.c_str(), 0777));
    for (int i = 0; i < kPackets; ++i) writeFile(outbound + "/" + packetName(i), packetName(i));
    const std::string errorFile = scratch / "run.err";

    const Ended ended = runLimited(arguments, outbound, limit, errorFile);

    ASSERT_TRUE(ended.exited) << "ended by signal " << ended.signal;
    ASSERT_TRUE(ended.code == 0 || ended.code == 2) << "exit code " << ended.code;
    const std::string lines = readFile(errorFile);
    EXPECT_EQ(std::string::npos, lines.find("Run stopped")) << "an exception reached main";
    int moved = 0;
    for (int i = 0; i < kPackets; ++i) {
      const std::string name = packetName(i);
      const bool there = fileExists(inbound + "/" + name);
      const bool here = fileExists(outbound + "/" + name);
      ASSERT_NE(there, here) << name << " is in exactly one place";
      ASSERT_EQ(name, readFile((there ? inbound : outbound) + "/" + name)) << name << " is whole";
      if (there) {
        ++moved;
      } else {
        // Its "Moving" line, or the line that refused it before the run.
        ASSERT_NE(std::string::npos, lines.find(name)) << name << " has no line";
      }
    }
    // Nothing else in either directory: no temporary left behind.
    EXPECT_EQ(kPackets, entryCount(inbound) + entryCount(outbound));
    if (ended.code == 0) {
      EXPECT_EQ(kPackets, moved);
      allMoved = true;
    } else if (moved > 0) {
      someMovedSomeNot = true;
    }
    ASSERT_EQ(0, system(("rm -rf '" + outbound + "' '" + inbound + "'").c_str()));
  }
  EXPECT_TRUE(someMovedSomeNot) << "no limit ran out of memory half way through the run";
  EXPECT_TRUE(allMoved) << "no limit was large enough for the whole run";
}

INSTANTIATE_TEST_SUITE_P(Roads, LowMemoryTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& road) {
                           return road.param ? std::string("CopiedAcross") : std::string("Renamed");
                         });

}  // namespace
}  // namespace ferrow
