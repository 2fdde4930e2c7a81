/*
 * Gathers benchmark times as runs are reported, then prints them as one comparison table.
 * ReportRuns filters each batch, converts the times to seconds and files them through statisticsOf
 * by case and subject, before handing the whole batch to the console reporter. printRatios only
 * reads what has accumulated, so it must be called after the benchmarks have run.
 */
#include "anchor_ratios.h"

namespace ferrow::bench {
namespace {

// The order must match the column headings that printRatios writes.
constexpr const char* kSubjects[] = {"list", "vector", "multiset"};

// A time in the unit that keeps it between 1 and 1000, e.g. "35.5 s", "812 ns".
std::string formatSeconds(double seconds) {
  static constexpr struct {
    double scale;
    const char* unit;
  } kUnits[] = {{1, "s"}, {1e3, "ms"}, {1e6, "us"}, {1e9, "ns"}};
  std::size_t chosen = 0;
  // The bound stops at the last unit, so a zero time prints as "0 ns". For 0.0355 the first test
  // fails at 0.0355 s and the second stops at 35.5 ms.
  while (chosen + 1 < sizeof kUnits / sizeof kUnits[0] && seconds * kUnits[chosen].scale < 1) {
    ++chosen;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.3g %s", seconds * kUnits[chosen].scale, kUnits[chosen].unit);
  return text;
}

// "median [min, max]", or "-" when a statistic is missing.
std::string formatSpread(const std::map<std::string, double>& statistics) {
  const auto median = statistics.find("median");
  const auto min = statistics.find("min");
  const auto max = statistics.find("max");
  if (median == statistics.end() || min == statistics.end() || max == statistics.end()) return "-";
  return formatSeconds(median->second) + " [" + formatSeconds(min->second) + ", " +
         formatSeconds(max->second) + "]";
}

}  // namespace

AnchorRatioReporter::Statistics* AnchorRatioReporter::statisticsOf(const Run& run) {
  const std::string& name = run.run_name.function_name;
  // Splits at the last slash because a case may contain others: "nextWalk/1000/list" gives case
  // "nextWalk/1000" and subject "list".
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return nullptr;
  const std::string caseName = name.substr(0, slash);
  // Must come before the next line, whose operator[] creates the entry and would make every case
  // look already known.
  if (statistics_.find(caseName) == statistics_.end()) caseOrder_.push_back(caseName);
  return &statistics_[caseName][name.substr(slash + 1)];
}

void AnchorRatioReporter::ReportRuns(const std::vector<Run>& reports) {
  for (const Run& run : reports) {
    if (run.error_occurred) continue;
    // Individual runs of a repeated benchmark are skipped; their aggregates stand for them.
    const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
    const bool wanted = run.run_type == Run::RT_Aggregate &&
                        (run.aggregate_name == "median" || run.aggregate_name == "min" ||
                         run.aggregate_name == "max");
    if (!single && !wanted) continue;
    Statistics* statistics = statisticsOf(run);
    if (statistics == nullptr) continue;
    // The multiplier is units per second: 35.5 ms / 1000 = 0.0355 s.
    const double seconds =
        run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    if (single) {
      for (const char* name : {"median", "min", "max"}) (*statistics)[name] = seconds;
    } else {
      (*statistics)[run.aggregate_name] = seconds;
    }
  }
  ConsoleReporter::ReportRuns(reports);
}

void AnchorRatioReporter::printRatios(std::FILE* out) const {
  std::fprintf(out, "\nMedian [min, max] of the real time per iteration over the repetitions:\n");
  std::fprintf(out, "%-28s %-34s %-34s %-34s %12s %14s\n", "case", "list", "vector", "multiset",
               "list/vector", "list/multiset");
  for (const std::string& caseName : caseOrder_) {
    // statisticsOf gives every name in caseOrder_ an entry, so at() finds it.
    const auto& bySubject = statistics_.at(caseName);
    std::fprintf(out, "%-28s", caseName.c_str());
    for (const char* subject : kSubjects) {
      const auto found = bySubject.find(subject);
      std::fprintf(out, " %-34s",
                   found != bySubject.end() ? formatSpread(found->second).c_str() : "-");
    }
    const auto list = bySubject.find("list");
    for (const char* anchor : {"vector", "multiset"}) {
      const int width = anchor[0] == 'v' ? 12 : 14;
      const auto found = bySubject.find(anchor);
      // Both iterators are tested before being dereferenced, and a zero median never becomes a
      // divisor.
      if (list == bySubject.end() || found == bySubject.end() ||
          list->second.count("median") == 0 || found->second.count("median") == 0 ||
          found->second.at("median") <= 0) {
        std::fprintf(out, " %*s", width, "-");
      } else {
        // Above 1 the list is slower: 30 ms against 10 ms gives 3.
        const double ratio = list->second.at("median") / found->second.at("median");
        // Three significant digits, without an exponent for the large ratios.
        std::fprintf(out, ratio < 1000 ? " %*.3g" : " %*.0f", width, ratio);
      }
    }
    std::fprintf(out, "\n");
  }
}

}  // namespace ferrow::bench
