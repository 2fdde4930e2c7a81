// The packet paths the list benchmarks sort: what a tosser's command line holds once the driver
// has qualified each name with the outbound directory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ferrow::bench {

// `count` paths of 30 characters, "/HOME/FIDO/OUTBND/" and a packet name of eight hexadecimal
// digits in mixed case, so that the comparison folds letters while it ranks them. The same count
// gives the same paths in the same (random) order on every run.
std::vector<std::string> randomPacketPaths(std::size_t count);

// The case-insensitive order the list keeps, as a strict weak ordering for the standard containers.
struct NoCaseLess {
  bool operator()(const std::string& first, const std::string& second) const;
};

// `paths` in that order, equal ones keeping their order.
std::vector<std::string> sortedNoCase(std::vector<std::string> paths);

}  // namespace ferrow::bench
