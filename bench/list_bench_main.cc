// The list benchmarks with the summary of ratios to the standard containers.
//
//   ferrow_list_bench [--quick] [Google Benchmark flags]
//
// Unless told otherwise, each case runs 5 repetitions (--quick: 3 of at least 0.1 s each), so that
// the summary gives a median with its minimum and maximum.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "anchor_ratios.h"
#include "list_benchmarks.h"

int main(int argc, char** argv) {
  bool quick = false;
  // Defaults first: Google Benchmark lets a later flag override an earlier one.
  std::vector<char*> arguments{argv[0]};
  char repetitions[] = "--benchmark_repetitions=5";
  char quickRepetitions[] = "--benchmark_repetitions=3";
  char quickMinTime[] = "--benchmark_min_time=0.1";
  for (int index = 1; index < argc; ++index) {
    if (std::strcmp(argv[index], "--quick") == 0) quick = true;
  }
  if (quick) {
    arguments.push_back(quickRepetitions);
    arguments.push_back(quickMinTime);
  } else {
    arguments.push_back(repetitions);
  }
  for (int index = 1; index < argc; ++index) {
    if (std::strcmp(argv[index], "--quick") != 0) arguments.push_back(argv[index]);
  }
  int count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);

  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  ferrow::bench::registerListBenchmarks(quick);
  ferrow::bench::AnchorRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios(stdout);
  benchmark::Shutdown();
  return 0;
}
