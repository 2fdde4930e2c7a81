// A packet is known again by every part of its identity: a file on another device with the same
// index there is another file, and a file whose size or times moved has changed.
#include "platform/file_naming.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace platform {
namespace {

TEST(FileNamingTest, EveryPartOfTheIdentityCounts) {
  // The index needs more than 32 bits, so that a comparison cut to its low half would miss the row
  // that flips bit 32, which turns 0x1000a75c9d into 0x1100a75c9d.
  FileIdentity opened;
  opened.device = 0x43000000;
  opened.index = 0x1000a75c9d;
  opened.size = 3000;
  opened.modified = HostTime{0x01d0000012345678, 0};
  opened.hasChangeTime = true;
  opened.changed = HostTime{1700000000, 123456789};
  struct Difference {
    const char* what;
    std::function<void(FileIdentity&)> apply;
    Naming naming;
  };
  // Each row alters a single field, so a field dropped from the comparison fails under its own
  // name. Device and index decide which file it is; the others only tell whether it changed.
  const std::vector<Difference> differences = {
      {"another device, the same index", [](FileIdentity& f) { f.device ^= 1; },
       Naming::anotherFile},
      {"another index, high part", [](FileIdentity& f) { f.index ^= 1ull << 32; },
       Naming::anotherFile},
      {"another index, low part", [](FileIdentity& f) { f.index ^= 1; }, Naming::anotherFile},
      {"another size", [](FileIdentity& f) { f.size += 1; }, Naming::theFileChanged},
      {"written since", [](FileIdentity& f) { f.modified.whole += 1; }, Naming::theFileChanged},
      {"written since, within the second", [](FileIdentity& f) { f.modified.fraction += 1; },
       Naming::theFileChanged},
      {"changed since", [](FileIdentity& f) { f.changed.whole += 1; }, Naming::theFileChanged},
      {"changed since, within the second", [](FileIdentity& f) { f.changed.fraction += 1; },
       Naming::theFileChanged},
      {"no change time to compare", [](FileIdentity& f) { f.hasChangeTime = false; },
       Naming::theFileChanged},
  };
  EXPECT_TRUE(sameFile(opened, opened));
  EXPECT_TRUE(unchanged(opened, opened));
  EXPECT_EQ(namingOf(opened, &opened), Naming::theFileOpened);
  // A null pointer stands for a name that no longer leads to a file.
  EXPECT_EQ(namingOf(opened, nullptr), Naming::gone);
  for (const Difference& d : differences) {
    SCOPED_TRACE(d.what);
    // A fresh copy for each row keeps the differences from piling up.
    FileIdentity now = opened;
    d.apply(now);
    // A changed file must still count as the same file, while unchanged() must reject both kinds
    // of difference.
    EXPECT_EQ(sameFile(opened, now), d.naming != Naming::anotherFile);
    EXPECT_FALSE(unchanged(opened, now));
    EXPECT_EQ(namingOf(opened, &now), d.naming);
  }
}

}  // namespace
}  // namespace platform
