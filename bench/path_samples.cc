/*
 * Builds the benchmarks' input from a seeded generator and ranks it through compareNoCase, which
 * NoCaseLess turns into the less-than test that sortedNoCase hands to the sort.
 */
#include "path_samples.h"

#include <algorithm>
#include <random>

#include "list/no_case_compare.h"

namespace ferrow::bench {

std::vector<std::string> randomPacketPaths(std::size_t count) {
  static constexpr char kDirectory[] = "/HOME/FIDO/OUTBND/";
  static constexpr char kDigits[] = "0123456789abcdefABCDEF";
  static constexpr std::size_t kNameDigits = 8;
  // A fixed seed: every run and every container sees the same paths.
  std::mt19937 random(20240611);
  // Both bounds are inclusive, and sizeof counts the terminating NUL: 23 bytes hold 22 digits, so
  // the last index is 21 and no NUL gets into a path.
  std::uniform_int_distribution<std::size_t> digit(0, sizeof kDigits - 2);
  std::vector<std::string> paths;
  paths.reserve(count);
  for (std::size_t index = 0; index < count; ++index) {
    std::string path = kDirectory;
    for (std::size_t position = 0; position < kNameDigits; ++position) {
      path += kDigits[digit(random)];
    }
    path += ".PKT";
    paths.push_back(std::move(path));
  }
  return paths;
}

bool NoCaseLess::operator()(const std::string& first, const std::string& second) const {
  return compareNoCase(first.c_str(), second.c_str()) < 0;
}

std::vector<std::string> sortedNoCase(std::vector<std::string> paths) {
  std::stable_sort(paths.begin(), paths.end(), NoCaseLess());
  return paths;
}

}  // namespace ferrow::bench
