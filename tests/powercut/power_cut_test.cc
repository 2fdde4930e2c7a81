// A power cut at every host call of a run of the built program. The output lies on a real file
// system in a loop-mounted image; just before host call N the runner (power_cut_runner) shuts that
// file system down without flushing its journal or its data, and is killed. The image is then
// mounted again, and what its disk kept must hold the promise: every packet is whole in its
// source or whole under its final name, nothing under a final name is partial, and the packet
// that was there before is unchanged. Killing the process alone keeps the page cache, and with it
// every write the run handed to the kernel: only the shutdown shows what a disk would hold.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/powercut/loop_image.h"
#include "tests/support/scratch_dir.h"

namespace ferrow::testing {
namespace {

constexpr long long kMiB = 1024 * 1024;
constexpr long kTmpfsMagic = 0x01021994;

const FileSystemKind kExt4{"ext4", "mkfs.ext4", "-F", 32 * kMiB};
// mkfs.xfs refuses a file system under 300 MB; the image is sparse, so it costs what is written.
const FileSystemKind kXfs{"xfs", "mkfs.xfs", "-f", 300 * kMiB};

struct SweepCase {
  const char* name;
  std::vector<std::size_t> sizes;  // one packet of each size, in this order
  bool lastNameTaken;  // the last packet's name is the older packet's: it must be refused
  unsigned samples;    // 0: a cut at every host call of the run; else this many cuts
  bool sourceOnImage;  // the source spool on a second image of the same kind, cut with the output
};

std::vector<std::size_t> edgeOfBatch() {
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < 257; ++i) sizes.push_back(i * 997 % 6000);
  return sizes;
}

const std::vector<std::size_t> kMixedSizes{0,     1,      1023,   1024,    1025,
                                           70000, 262143, 262144, 1048576, 500};

struct Packet {
  std::string name;
  std::string bytes;
};

// One test: a case on one kind of file system.
struct Sweep {
  const FileSystemKind* kind;
  SweepCase sweep;
};

void PrintTo(const Sweep& sweep, std::ostream* out) {
  *out << sweep.kind->name << "_" << sweep.sweep.name;
}

// What a cut left that breaks the promise, one line each; empty when it holds.
using Problems = std::vector<std::string>;

class PowerCutSweep : public ::testing::TestWithParam<Sweep> {
 protected:
  void SetUp() override {
    const FileSystemKind& kind = *GetParam().kind;
    const SweepCase& sweep = GetParam().sweep;
    output_ = std::make_unique<LoopImage>(kind, images_.path(), "output");
    if (!output_->whyNot().empty()) GTEST_SKIP() << output_->whyNot();
    if (sweep.sourceOnImage) {
      sourceImage_ = std::make_unique<LoopImage>(kind, images_.path(), "source");
      if (!sourceImage_->whyNot().empty()) GTEST_SKIP() << sourceImage_->whyNot();
      sourceDir_ = sourceImage_->root();
    } else {
      tmpfs_ = std::make_unique<ScratchDir>("/dev/shm");
      struct statfs fs {};
      if (::statfs(tmpfs_->path().c_str(), &fs) != 0 || fs.f_type != kTmpfsMagic) {
        GTEST_SKIP() << "/dev/shm is not a tmpfs here, and the source spool must be one";
      }
      sourceDir_ = tmpfs_->path();
    }
    for (std::size_t i = 0; i < sweep.sizes.size(); ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "00AB%04X.PKT", static_cast<unsigned>(i + 1));
      packets_.push_back({name, patternBytes(sweep.sizes[i], static_cast<unsigned>(i + 1))});
    }
    older_ = {"00AB0000.PKT", patternBytes(777, 4242)};
    if (sweep.lastNameTaken) packets_.back().name = older_.name;
  }

  // The output holding only the older packet, the source only the run's packets, both durable.
  // The images are made by mkfs once; emptied between cuts, they are as good and much quicker.
  void prepare() {
    ASSERT_EQ(output_->empty(), "");
    writeFile(output_->root() + "/" + older_.name, older_.bytes);
    ASSERT_EQ(output_->sync(), "");
    if (sourceImage_) {
      ASSERT_EQ(sourceImage_->empty(), "");
    } else {
      for (const Packet& packet : packets_) ::unlink((sourceDir_ + "/" + packet.name).c_str());
    }
    for (const Packet& packet : packets_) writeFile(sourceDir_ + "/" + packet.name, packet.bytes);
    if (sourceImage_) {
      ASSERT_EQ(sourceImage_->sync(), "");
    }
  }

  // Runs the program on every packet with the environment `environment` (NAME=VALUE), no
  // terminal, its output dropped. Returns waitpid's status.
  int runProgram(const std::vector<std::string>& environment) {
    std::vector<std::string> arguments{FERROW_POWER_CUT_RUNNER, output_->root(), "ARCHIVE.ZIP"};
    for (const Packet& packet : packets_) arguments.push_back(sourceDir_ + "/" + packet.name);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = environment;
    variables.push_back("PATH=/usr/bin:/bin");
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      ::setsid();  // no controlling terminal: the console writes to standard error
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
  }

  // The run with no cut: the names of its host calls by number, and their count.
  std::map<unsigned, std::string> recordRun(unsigned& total) {
    const std::string callsFile = images_ / "calls.txt";
    const int status = runProgram({"FERROW_CALLS_TO=" + callsFile});
    const int expected = GetParam().sweep.lastNameTaken ? 2 : 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == expected)
        << "the run without a cut should exit " << expected << "; status " << status;
    std::map<unsigned, std::string> calls;
    std::ifstream in(callsFile);
    std::string word;
    total = 0;
    while (in >> word) {
      std::string rest;
      std::getline(in, rest);
      if (word == "total") {
        total = static_cast<unsigned>(std::stoul(rest));
      } else {
        calls[static_cast<unsigned>(std::stoul(word))] = rest.substr(1);
      }
    }
    return calls;
  }

  // The promise, on what the disks hold now: each packet whole in its source or under its final
  // name (with both spools cut, whole in at least one of them), nothing partial under a final
  // name, the older packet unchanged.
  Problems check() const {
    Problems problems;
    const std::string out = output_->root();
    std::set<std::string> finalNames;
    std::istringstream names(listDir(out));
    for (std::string name; names >> name;) {
      if (name[0] == '.' || name == "lost+found") continue;  // a hidden temporary may stay
      finalNames.insert(name);
    }
    bool exists = false;
    const std::string older = readFile(out + "/" + older_.name, &exists);
    if (!exists || older != older_.bytes) {
      problems.push_back(
          "the older " + older_.name + " is " +
          (exists ? "changed (" + std::to_string(older.size()) + " bytes)" : "gone"));
    }
    finalNames.erase(older_.name);
    for (const Packet& packet : packets_) {
      bool inSource = false;
      const std::string source = readFile(sourceDir_ + "/" + packet.name, &inSource);
      bool inOutput = false;
      std::string delivered;
      if (packet.name != older_.name && finalNames.erase(packet.name) > 0) {
        delivered = readFile(out + "/" + packet.name, &inOutput);
      }
      const bool wholeInSource = inSource && source == packet.bytes;
      const bool wholeInOutput = inOutput && delivered == packet.bytes;
      if ((wholeInSource || wholeInOutput) && inSource == wholeInSource &&
          inOutput == wholeInOutput) {
        continue;
      }
      const auto state = [&packet](bool found, const std::string& bytes) {
        if (!found) return std::string("gone");
        if (bytes == packet.bytes) return std::string("whole");
        return std::to_string(bytes.size()) + " bytes, not its own";
      };
      problems.push_back(packet.name + " (" + std::to_string(packet.bytes.size()) +
                         " bytes): source " + state(inSource, source) + ", final name " +
                         state(inOutput, delivered));
    }
    for (const std::string& stranger : finalNames) {
      problems.push_back(stranger + " under a final name that no packet has");
    }
    return problems;
  }

  // The N to cut at: every call of the run and one past it (a cut right after the run), or
  // `samples` of them spread over the run, with the calls around the first and the last three
  // barriers (fsync, syncfs) added.
  static std::vector<unsigned> cutPoints(const std::map<unsigned, std::string>& calls,
                                         unsigned total, unsigned samples) {
    std::set<unsigned> points;
    if (samples == 0) {
      for (unsigned n = 1; n <= total + 1; ++n) points.insert(n);
    } else {
      for (unsigned i = 0; i < samples; ++i) points.insert(1 + i * total / (samples - 1));
      // The first barriers end the first batch, the last ones end the run.
      std::vector<unsigned> barriers;
      for (const auto& [n, call] : calls) {
        if (call == "fsync" || call == "syncfs") barriers.push_back(n);
      }
      for (std::size_t i = 0; i < barriers.size(); ++i) {
        if (i >= 3 && i + 3 < barriers.size()) continue;
        for (unsigned near = barriers[i] - 1; near <= barriers[i] + 2; ++near) points.insert(near);
      }
    }
    return {points.begin(), points.end()};
  }

  ScratchDir images_{"/tmp"};
  std::unique_ptr<ScratchDir> tmpfs_;
  std::unique_ptr<LoopImage> output_;
  std::unique_ptr<LoopImage> sourceImage_;
  std::string sourceDir_;
  std::vector<Packet> packets_;
  Packet older_;
};

TEST_P(PowerCutSweep, EveryPacketIsWholeSomewhereAfterACutAtAnyHostCall) {
  const SweepCase& sweep = GetParam().sweep;

  // The run uncut: it moves every packet it may, and tells how many host calls it makes.
  ASSERT_NO_FATAL_FAILURE(prepare());
  unsigned total = 0;
  const std::map<unsigned, std::string> calls = recordRun(total);
  ASSERT_GT(total, 0u) << "the runner reported no host calls";
  ASSERT_EQ(output_->mountAgain(), "");
  Problems uncut = check();
  for (const Packet& packet : packets_) {
    const bool moved = readFile(output_->root() + "/" + packet.name) == packet.bytes;
    if (moved == (packet.name == older_.name) ||
        fileExists(sourceDir_ + "/" + packet.name) != (packet.name == older_.name)) {
      uncut.push_back(packet.name + " not moved as expected by the run without a cut");
    }
  }
  ASSERT_EQ(uncut, Problems{});

  std::string cutDirectories = output_->root();
  if (sourceImage_) cutDirectories += ":" + sourceImage_->root();
  const auto callAt = [&calls, total](unsigned n) {
    if (n > total) return std::string("after the run");
    const auto call = calls.find(n);
    return std::to_string(n) + " (" + (call == calls.end() ? "an allocation" : call->second) + ")";
  };
  // Cuts in a row that break the promise alike are reported as one range.
  std::string report;
  unsigned brokenCuts = 0;
  Problems previous;
  std::string rangeStart;
  std::string rangeEnd;
  const auto endRange = [&] {
    if (previous.empty()) return;
    report += "\n  cut at " + rangeStart + (rangeEnd == rangeStart ? "" : " to " + rangeEnd) + ":";
    constexpr std::size_t kShown = 12;  // of a range's problems; 257 packets would bury the rest
    for (std::size_t i = 0; i < previous.size() && i < kShown; ++i)
      report += "\n    " + previous[i];
    if (previous.size() > kShown) {
      report += "\n    and " + std::to_string(previous.size() - kShown) + " more packets";
    }
  };
  const std::vector<unsigned> points = cutPoints(calls, total, sweep.samples);
  for (const unsigned n : points) {
    ASSERT_NO_FATAL_FAILURE(prepare());
    const int status =
        runProgram({"FERROW_CUT_AT=" + std::to_string(n), "FERROW_CUT_DIRS=" + cutDirectories});
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the run cut at call " << n << " did not end by the cut; status " << status;
    ASSERT_EQ(output_->mountAgain(), "");
    if (sourceImage_) {
      ASSERT_EQ(sourceImage_->mountAgain(), "");
    }
    const Problems problems = check();
    if (!problems.empty()) ++brokenCuts;
    if (problems != previous) {
      endRange();
      previous = problems;
      rangeStart = callAt(n);
    }
    rangeEnd = callAt(n);
  }
  endRange();
  EXPECT_EQ(brokenCuts, 0u) << "cuts that broke the promise, of " << points.size()
                            << " cuts in a run of " << total << " host calls:" << report;
}

std::vector<Sweep> allSweeps() {
  const SweepCase cases[] = {{"OnePacket", {70000}, false, 0, false},
                             {"MixedBatch", kMixedSizes, true, 0, false},
                             {"EdgeOfBatch", edgeOfBatch(), false, 25, false},
                             {"BothSpoolsCut", kMixedSizes, true, 0, true}};
  std::vector<Sweep> sweeps;
  for (const FileSystemKind* kind : {&kExt4, &kXfs}) {
    for (const SweepCase& sweep : cases) sweeps.push_back({kind, sweep});
  }
  return sweeps;
}

INSTANTIATE_TEST_SUITE_P(LoopImages, PowerCutSweep, ::testing::ValuesIn(allSweeps()),
                         [](const ::testing::TestParamInfo<Sweep>& test) {
                           return std::string(test.param.kind->name) + "_" + test.param.sweep.name;
                         });

}  // namespace
}  // namespace ferrow::testing
