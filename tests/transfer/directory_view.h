// A directory as a packet processor polling it sees it: the names it would take, and the hidden
// ones (a copy still being written, or one a crash left behind) that it never takes.
#pragma once

#include <string>
#include <vector>

namespace ferrow::testing {

struct DirectoryView {
  std::vector<std::string> visible;  // sorted
  std::vector<std::string> hidden;   // sorted; names that start with '.'
};

DirectoryView viewDirectory(const std::string& path);

// The names joined by spaces, for messages and comparisons.
std::string joined(const std::vector<std::string>& names);

}  // namespace ferrow::testing
