#include "list_benchmarks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "list/cursor_list.h"
#include "list/no_case_compare.h"
#include "path_samples.h"

namespace ferrow::bench {
namespace {

// The driver's list: variable-size strings, at most 65535 of them.
constexpr std::uint16_t kMaxPackets = 65535;
// Positions and keys are drawn from a table this long, cycled through by the iterations.
constexpr std::size_t kDrawCount = std::size_t{1} << 16;

using PathSet = std::multiset<std::string, NoCaseLess>;

// Fills `list` as the driver does, one sorted insertion per path in command-line order. False
// when the list refuses one.
bool insertAllSorted(CursorList& list, const std::vector<std::string>& paths) {
  list.setOrder(compareNoCase);
  for (const std::string& path : paths) {
    if (list.insertSorted(path.c_str()) == nullptr) return false;
  }
  return true;
}

// ---- Sorted insertion of paths arriving in random order ----------------------------------------

void insertSortedList(benchmark::State& state, const std::vector<std::string>& paths) {
  for (auto _ : state) {
    CursorList list(0, kMaxPackets);
    if (!insertAllSorted(list, paths)) {
      state.SkipWithError("insertSorted refused a path");
      break;
    }
    benchmark::DoNotOptimize(list.head());
  }
}

// The vector and the set copy every string, as the list copies each into its node.
void insertSortedVector(benchmark::State& state, const std::vector<std::string>& paths) {
  for (auto _ : state) {
    std::vector<std::string> sorted;
    for (const std::string& path : paths) sorted.push_back(path);
    std::stable_sort(sorted.begin(), sorted.end(), NoCaseLess());
    benchmark::DoNotOptimize(sorted.data());
  }
}

void insertSortedSet(benchmark::State& state, const std::vector<std::string>& paths) {
  for (auto _ : state) {
    PathSet sorted;
    for (const std::string& path : paths) sorted.insert(path);
    benchmark::DoNotOptimize(&*sorted.begin());
  }
}

// ---- Sorting a list in reverse order -----------------------------------------------------------

// Only the sort is timed; building and freeing the reversed input is not.
void sortReversedList(benchmark::State& state, const std::vector<std::string>& reversed) {
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<CursorList> list;
    list.emplace(0, kMaxPackets);
    for (const std::string& path : reversed) list->pushBack(path.c_str());
    if (list->count() != reversed.size()) {
      state.SkipWithError("pushBack refused a path");
      break;
    }
    state.ResumeTiming();
    if (list->sort(compareNoCase) != 1) {
      state.SkipWithError("sort refused");
      break;
    }
    state.PauseTiming();
    list.reset();
    state.ResumeTiming();
  }
}

void sortReversedVector(benchmark::State& state, const std::vector<std::string>& reversed) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> paths = reversed;
    state.ResumeTiming();
    std::stable_sort(paths.begin(), paths.end(), NoCaseLess());
    benchmark::DoNotOptimize(paths.data());
    state.PauseTiming();
    paths = {};
    state.ResumeTiming();
  }
}

// A set sorts by being built; the strings move in, so only its nodes are allocated.
void sortReversedSet(benchmark::State& state, const std::vector<std::string>& reversed) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> paths = reversed;
    state.ResumeTiming();
    PathSet sorted;
    for (std::string& path : paths) sorted.insert(std::move(path));
    benchmark::DoNotOptimize(&*sorted.begin());
    state.PauseTiming();
    sorted = {};
    state.ResumeTiming();
  }
}

// ---- Work on one full, sorted collection -------------------------------------------------------

// The same paths in a list built as the driver builds it (so its nodes lie in memory in
// command-line order, not list order), a sorted vector and a set, with the draws that the
// position and search cases cycle through.
struct SortedPaths {
  explicit SortedPaths(std::size_t count) {
    const std::vector<std::string> paths = randomPacketPaths(count);
    built = insertAllSorted(list, paths) && list.sorted();
    vector = sortedNoCase(paths);
    set.insert(paths.begin(), paths.end());

    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint16_t> position(1, static_cast<std::uint16_t>(count));
    std::uniform_int_distribution<std::size_t> pick(0, count - 1);
    std::bernoulli_distribution forward(0.5);
    std::uint16_t walker = static_cast<std::uint16_t>(count / 2);
    for (std::size_t draw = 0; draw < kDrawCount; ++draw) {
      randomPositions.push_back(position(random));
      // One step either way, turned back at the ends.
      const bool up = walker == 1 || (walker < count && forward(random));
      walker = static_cast<std::uint16_t>(up ? walker + 1 : walker - 1);
      neighbourPositions.push_back(walker);
      keys.push_back(paths[pick(random)]);
    }
  }

  CursorList list{0, kMaxPackets};
  bool built = false;
  std::vector<std::string> vector;
  PathSet set;
  std::vector<std::uint16_t> randomPositions;
  std::vector<std::uint16_t> neighbourPositions;
  std::vector<std::string> keys;
};

// The size of the shared collection, fixed at registration.
std::size_t sortedPathsCount = 0;

// Built on first use, before any timed loop starts: a full list takes as long as its sorted
// insertion.
SortedPaths& sortedPaths() {
  static SortedPaths paths(sortedPathsCount);
  return paths;
}

// Runs `body` for each iteration with the next draw, or fails the run when the list was refused.
template <typename Body>
void cycleDraws(benchmark::State& state, Body body) {
  SortedPaths& paths = sortedPaths();
  if (!paths.built) {
    state.SkipWithError("the sorted list could not be built");
    return;
  }
  std::size_t draw = 0;
  for (auto _ : state) {
    body(paths, draw);
    draw = (draw + 1) % kDrawCount;
  }
}

using PositionTable = std::vector<std::uint16_t> SortedPaths::*;

void seekList(benchmark::State& state, PositionTable table) {
  cycleDraws(state, [table](SortedPaths& paths, std::size_t draw) {
    benchmark::DoNotOptimize(paths.list.seek((paths.*table)[draw]));
  });
}

void seekVector(benchmark::State& state, PositionTable table) {
  cycleDraws(state, [table](SortedPaths& paths, std::size_t draw) {
    benchmark::DoNotOptimize(paths.vector[(paths.*table)[draw] - 1u].data());
  });
}

// A set reaches a position only by stepping from its first element.
void seekSet(benchmark::State& state, PositionTable table) {
  cycleDraws(state, [table](SortedPaths& paths, std::size_t draw) {
    benchmark::DoNotOptimize(&*std::next(paths.set.begin(), (paths.*table)[draw] - 1));
  });
}

// One step per iteration; stepping past the tail leaves no cursor, and the next step starts at
// the head again.
void nextList(benchmark::State& state) {
  cycleDraws(state, [](SortedPaths& paths, std::size_t) {
    benchmark::DoNotOptimize(paths.list.next(nullptr));
  });
}

void nextVector(benchmark::State& state) {
  std::size_t index = 0;
  cycleDraws(state, [&index](SortedPaths& paths, std::size_t) {
    benchmark::DoNotOptimize(paths.vector[index].data());
    if (++index == paths.vector.size()) index = 0;
  });
}

void nextSet(benchmark::State& state) {
  std::optional<PathSet::const_iterator> step;
  cycleDraws(state, [&step](SortedPaths& paths, std::size_t) {
    if (!step || *step == paths.set.end()) step = paths.set.begin();
    benchmark::DoNotOptimize(&**step);
    ++*step;
  });
}

// The first element equal to a key, which every key has.
void findFirstList(benchmark::State& state) {
  cycleDraws(state, [&state](SortedPaths& paths, std::size_t draw) {
    void* found = paths.list.findFirst(paths.keys[draw].c_str());
    if (found == nullptr) state.SkipWithError("findFirst missed a key the list holds");
    benchmark::DoNotOptimize(found);
  });
}

void findFirstVector(benchmark::State& state) {
  cycleDraws(state, [](SortedPaths& paths, std::size_t draw) {
    benchmark::DoNotOptimize(&*std::lower_bound(paths.vector.begin(), paths.vector.end(),
                                                paths.keys[draw], NoCaseLess()));
  });
}

void findFirstSet(benchmark::State& state) {
  cycleDraws(state, [](SortedPaths& paths, std::size_t draw) {
    benchmark::DoNotOptimize(&*paths.set.lower_bound(paths.keys[draw]));
  });
}

// The inputs of the insertion and sort cases live here for the whole run; the cases hold
// references to them.
std::vector<std::string>& keepInput(std::vector<std::string> paths) {
  static std::vector<std::unique_ptr<std::vector<std::string>>> inputs;
  inputs.push_back(std::make_unique<std::vector<std::string>>(std::move(paths)));
  return *inputs.back();
}

double minimumOf(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

double maximumOf(const std::vector<double>& values) {
  return *std::max_element(values.begin(), values.end());
}

// Registers "<operation>/<count>/<subject>"; its repetitions report their minimum and maximum
// beside Google Benchmark's own mean, median and deviation.
template <typename... Arguments>
benchmark::internal::Benchmark* addCase(const char* operation, std::size_t count,
                                        const char* subject, Arguments&&... arguments) {
  const std::string name = std::string(operation) + "/" + std::to_string(count) + "/" + subject;
  return benchmark::RegisterBenchmark(name.c_str(), std::forward<Arguments>(arguments)...)
      ->ComputeStatistics("min", minimumOf)
      ->ComputeStatistics("max", maximumOf);
}

}  // namespace

void registerListBenchmarks(bool quick) {
  const std::vector<std::size_t> counts =
      quick ? std::vector<std::size_t>{1000, 10000} : std::vector<std::size_t>{1000, 10000, 65535};
  // A list's sorted insertion of 65,535 paths costs tens of seconds: one iteration, once.
  constexpr std::size_t kSlowCount = 65535;

  for (const std::size_t count : counts) {
    const std::vector<std::string>& paths = keepInput(randomPacketPaths(count));
    auto* list = addCase("insertSorted", count, "list", insertSortedList, std::cref(paths));
    if (count >= kSlowCount) list->Iterations(1)->Repetitions(1);
    addCase("insertSorted", count, "vector", insertSortedVector, std::cref(paths));
    addCase("insertSorted", count, "multiset", insertSortedSet, std::cref(paths));
  }

  for (const std::size_t count : counts) {
    std::vector<std::string> reversed = sortedNoCase(randomPacketPaths(count));
    std::reverse(reversed.begin(), reversed.end());
    const std::vector<std::string>& input = keepInput(std::move(reversed));
    auto* list = addCase("sortReversed", count, "list", sortReversedList, std::cref(input));
    if (count >= kSlowCount) list->Iterations(1);
    addCase("sortReversed", count, "vector", sortReversedVector, std::cref(input));
    addCase("sortReversed", count, "multiset", sortReversedSet, std::cref(input));
  }

  sortedPathsCount = counts.back();
  const std::size_t full = sortedPathsCount;
  const PositionTable random = &SortedPaths::randomPositions;
  const PositionTable neighbour = &SortedPaths::neighbourPositions;
  addCase("seekRandom", full, "list", seekList, random);
  addCase("seekRandom", full, "vector", seekVector, random);
  addCase("seekRandom", full, "multiset", seekSet, random);
  addCase("seekNeighbour", full, "list", seekList, neighbour);
  addCase("seekNeighbour", full, "vector", seekVector, neighbour);
  addCase("seekNeighbour", full, "multiset", seekSet, neighbour);
  addCase("nextWalk", full, "list", nextList);
  addCase("nextWalk", full, "vector", nextVector);
  addCase("nextWalk", full, "multiset", nextSet);
  addCase("findFirst", full, "list", findFirstList);
  addCase("findFirst", full, "vector", findFirstVector);
  addCase("findFirst", full, "multiset", findFirstSet);
}

}  // namespace ferrow::bench
