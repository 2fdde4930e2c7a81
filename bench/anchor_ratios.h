// Shows the runs of the list benchmarks as the console reporter does, and afterwards prints each
// case once: the median, minimum and maximum over its repetitions for the list and for each
// standard container measured beside it, and the list's median as a ratio to each. A case of one
// repetition has a single time, which is all three.
//
// A benchmark takes part when it is named "<case>/<subject>", the subject being "list" or an
// anchor ("vector", "multiset"); cases appear in the order they first ran.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace ferrow::bench {

class AnchorRatioReporter : public benchmark::ConsoleReporter {
 public:
  // Plain text: the output usually ends up in a file.
  AnchorRatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& reports) override;

  // Writes the table to `out`; a case whose list run is missing or failed shows "-".
  void printRatios(std::FILE* out) const;

 private:
  // Real time per iteration in seconds, by statistic ("median", "min", "max"); a single
  // repetition fills all three.
  using Statistics = std::map<std::string, double>;
  // The statistics of the run's case and subject, made on first sight; null when the run is not
  // named "<case>/<subject>".
  Statistics* statisticsOf(const Run& run);

  std::vector<std::string> caseOrder_;
  // By case, then by subject.
  std::map<std::string, std::map<std::string, Statistics>> statistics_;
};

}  // namespace ferrow::bench
