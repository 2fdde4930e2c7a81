// The list benchmarks: each case measures CursorList ("<case>/list") and, in the same run, the
// standard containers doing the same work ("<case>/vector", "<case>/multiset"), so that
// AnchorRatioReporter can give the list's time as a ratio to theirs.
#pragma once

namespace ferrow::bench {

// Registers every case. A quick suite caps every size at 10,000 elements: the list's sorted
// insertion of 65,535 paths alone takes tens of seconds today.
void registerListBenchmarks(bool quick);

}  // namespace ferrow::bench
