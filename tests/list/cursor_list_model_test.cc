// The list interpreter (list_interpreter.h) over the list fuzzer's whole corpus and over seeded
// random streams, so that every build meets what the fuzzer has found and a little more: a fixed
// list, a string list and a refusing string list each run beside their model and must match it
// after every step. The random streams run once with allocation failures as their bytes arm
// them; short ones, and programs steered to grow their lists, run again once for each of their
// allocations, with that one failing.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "tests/list/list_interpreter.h"
#include "tests/list/list_test_support.h"

#ifdef FERROW_SOURCE_DIR
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#endif

namespace ferrow::list_testing {
namespace {

constexpr unsigned kFirstSeed = 20240601;
constexpr unsigned kStreams = 400;
constexpr std::size_t kLongestStream = 6000;  // bytes
constexpr unsigned kSweptStreams = 60;
constexpr std::size_t kSweptStreamBytes = 160;
constexpr unsigned kGrowingPrograms = 3;
constexpr unsigned kGrowingSteps = 400;
// Elements a growing program's list must pass: the list builds its index of positions at a few
// dozen and grows it as it doubles, so building and growing come in turn among the failing
// allocations.
constexpr std::size_t kGrowingListLength = 129;

// How often a growing program takes each operation (ListOperation): insertions far more often
// than removals and clearing, sorted ones most, so that lists outgrow the walk in order and out
// of it, while every operation still comes up.
constexpr unsigned kGrowingWeights[] = {
    2, 1,  4, 6,  6, 4,  2, 2, 4,  // setOrder to removeCurrent
    4, 4,  4, 4,                   // the searches
    4, 14, 4, 20, 2,               // insertAfterNode to sort
    2, 2,  2, 14, 2, 14,           // unlinkFront to pushBack
    2, 1,  1, 1,  1, 1,  2,        // peekFront to many insertions
};
static_assert(sizeof kGrowingWeights / sizeof kGrowingWeights[0] == kOperationCount);

// Opcodes drawn by kGrowingWeights for any of the three lists, every other byte at random.
class GrowingBytes : public ByteSource {
 public:
  explicit GrowingBytes(unsigned seed) : random_(seed) {
    for (unsigned weight : kGrowingWeights) total_ += weight;
  }
  std::uint8_t next(bool opcode) override {
    if (!opcode) return static_cast<std::uint8_t>(random_());
    unsigned pick = static_cast<unsigned>(random_() % total_);
    unsigned operation = 0;
    while (pick >= kGrowingWeights[operation]) pick -= kGrowingWeights[operation++];
    return static_cast<std::uint8_t>(3 * operation + random_() % 3);
  }

 private:
  std::mt19937 random_;
  unsigned total_ = 0;
};

std::vector<std::uint8_t> randomStream(std::mt19937& random, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

using CursorListModelTest = ListTest;

TEST_F(CursorListModelTest, EveryInputOfTheFuzzerCorpusMatchesTheModel) {
#ifndef FERROW_SOURCE_DIR
  GTEST_SKIP() << "this build does not know where the source tree is, so it cannot read the "
                  "corpus; the random streams below still run";
#else
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(FERROW_SOURCE_DIR) / "fuzz" / "corpus" / "cursor_list";
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  std::vector<fs::path> inputs;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  ASSERT_FALSE(inputs.empty()) << "no inputs in " << folder;

  unsigned steps = 0;
  for (const fs::path& path : inputs) {
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << path;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    const ProgramReport report = runListProgram(bytes.data(), bytes.size());
    EXPECT_EQ("", report.failure) << path.filename();
    steps += report.steps;
  }
  std::cout << "[          ] " << inputs.size() << " corpus inputs, " << steps << " steps\n";
#endif
}

TEST_F(CursorListModelTest, SeededRandomStreamsMatchTheModel) {
  std::mt19937 random(kFirstSeed);
  unsigned steps = 0;
  unsigned refusedForMemory = 0;
  std::size_t longestList = 0;
  for (unsigned i = 0; i < kStreams; ++i) {
    const std::vector<std::uint8_t> bytes = randomStream(random, 1 + random() % kLongestStream);
    const ProgramReport report = runListProgram(bytes.data(), bytes.size());
    ASSERT_EQ("", report.failure) << "stream " << i << " of seed " << kFirstSeed << ", "
                                  << bytes.size() << " bytes";
    steps += report.steps;
    refusedForMemory += report.refusedForMemory;
    longestList = std::max(longestList, report.longestList);
  }
  // The streams must reach what they are for: refusals made for memory, and lists long enough
  // that the list has built its index of positions and grown it twice.
  EXPECT_GT(refusedForMemory, 0u);
  EXPECT_GT(longestList, 256u);
  std::cout << "[          ] " << kStreams << " streams, " << steps << " steps, "
            << refusedForMemory << " refusals for memory, lists up to " << longestList
            << " elements\n";
}

// Runs `bytes` once with no allocation failing and then once for each allocation it made, with
// that one failing; what the clean run reported.
ProgramReport sweep(const std::vector<std::uint8_t>& bytes, unsigned* runs,
                    unsigned* refusedForMemory) {
  ProgramOptions options;
  options.wholeRun = true;
  const ProgramReport clean = runListProgram(bytes.data(), bytes.size(), options);
  EXPECT_EQ("", clean.failure) << "no allocation failing";
  for (unsigned failing = 1; failing <= clean.allocations && clean.failure.empty(); ++failing) {
    options.failingAllocation = failing;
    const ProgramReport report = runListProgram(bytes.data(), bytes.size(), options);
    EXPECT_EQ("", report.failure) << "allocation " << failing << " failing";
    if (!report.failure.empty()) break;
    *refusedForMemory += report.refusedForMemory;
    ++*runs;
  }
  return clean;
}

TEST_F(CursorListModelTest, EachAllocationOfShortStreamsFailingInTurnIsDoneOrRefusedCleanly) {
  std::mt19937 random(kFirstSeed + 1);
  unsigned runs = 0;
  unsigned refusedForMemory = 0;
  for (unsigned i = 0; i < kSweptStreams && !HasFailure(); ++i) {
    SCOPED_TRACE(::testing::Message() << "stream " << i << " of seed " << kFirstSeed + 1);
    sweep(randomStream(random, kSweptStreamBytes), &runs, &refusedForMemory);
  }
  EXPECT_GT(refusedForMemory, 0u);
  std::cout << "[          ] " << runs << " runs with one allocation failing, " << refusedForMemory
            << " refusals for memory\n";
}

// Programs heavy with insertions, whose lists outgrow the walk: every allocation failing in turn
// includes those that build and grow the index of positions, with the lists in whatever state
// the program has left them, in order or not.
TEST_F(CursorListModelTest, EachAllocationOfGrowingProgramsFailingInTurnIsDoneOrRefusedCleanly) {
  unsigned runs = 0;
  unsigned refusedForMemory = 0;
  unsigned swept = 0;
  for (unsigned seed = kFirstSeed; swept < kGrowingPrograms && !HasFailure(); ++seed) {
    SCOPED_TRACE(::testing::Message() << "growing program of seed " << seed);
    GrowingBytes source(seed);
    std::vector<std::uint8_t> program;
    ProgramOptions options;
    options.wholeRun = true;
    const ProgramReport clean = runGeneratedProgram(source, kGrowingSteps, &program, options);
    ASSERT_EQ("", clean.failure);
    if (clean.longestList < kGrowingListLength) continue;
    sweep(program, &runs, &refusedForMemory);
    ++swept;
  }
  EXPECT_GT(refusedForMemory, 0u);
  std::cout << "[          ] " << swept << " growing programs, " << runs
            << " runs with one allocation failing, " << refusedForMemory
            << " refusals for memory\n";
}

}  // namespace
}  // namespace ferrow::list_testing
