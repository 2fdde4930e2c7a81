// The list interpreter (list_interpreter.h) over the list fuzzer's whole corpus and over seeded
// random streams, so that every build meets what the fuzzer has found and a little more: a fixed
// list, a string list and a refusing string list each run beside their model and must match it
// after every step. The random streams run once with allocation failures as their bytes arm
// them, and some, short and long, run again once for each of their allocations, with that one
// failing.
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
constexpr unsigned kSweptLongStreams = 2;
constexpr std::size_t kSweptLongStreamBytes = 3000;
// Elements a long swept stream's list must pass: its index of positions is built at 65 and
// grown at 129, so each growth comes in turn among the failing allocations.
constexpr std::size_t kSweptLongList = 129;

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
    const std::vector<std::uint8_t> bytes =
        randomStream(random, 1 + random() % kLongestStream);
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
  std::cout << "[          ] " << runs << " runs with one allocation failing, "
            << refusedForMemory << " refusals for memory\n";
}

// Long streams whose lists outgrow the walk: every allocation failing in turn includes those
// that build and grow the index of positions, with the lists in whatever state the stream has
// left them, sorted or not.
TEST_F(CursorListModelTest, EachAllocationOfLongStreamsFailingInTurnIsDoneOrRefusedCleanly) {
  std::mt19937 random(kFirstSeed + 2);
  unsigned runs = 0;
  unsigned refusedForMemory = 0;
  unsigned swept = 0;
  for (unsigned i = 0; swept < kSweptLongStreams && !HasFailure(); ++i) {
    const std::vector<std::uint8_t> bytes = randomStream(random, kSweptLongStreamBytes);
    ProgramOptions options;
    options.wholeRun = true;
    if (runListProgram(bytes.data(), bytes.size(), options).longestList < kSweptLongList) {
      continue;
    }
    SCOPED_TRACE(::testing::Message() << "stream " << i << " of seed " << kFirstSeed + 2);
    sweep(bytes, &runs, &refusedForMemory);
    ++swept;
  }
  EXPECT_GT(refusedForMemory, 0u);
  std::cout << "[          ] " << swept << " long streams, " << runs
            << " runs with one allocation failing, " << refusedForMemory
            << " refusals for memory\n";
}

}  // namespace
}  // namespace ferrow::list_testing
