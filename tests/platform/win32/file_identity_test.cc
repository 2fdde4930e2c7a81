// A packet is known again by every part of its identity: a file on another volume with the same
// index there is another file, and a file whose size or times moved has changed.
#include "platform/win32/file_identity.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace platform {
namespace {

TEST(FileIdentityWin32Test, EveryPartOfTheIdentityCounts) {
  FileIdentity opened;
  opened.volume = 0x43000000;
  opened.indexHigh = 1;
  opened.indexLow = 0xa75c9d;
  opened.size = 3000;
  opened.lastWrite = FILETIME{0x12345678, 0x01d00000};
  opened.hasChangeTime = true;
  opened.changeTime = 134422284559595441;
  struct Difference {
    const char* what;
    std::function<void(FileIdentity&)> apply;
    bool sameFile;
  };
  const std::vector<Difference> differences = {
      {"another volume, the same index", [](FileIdentity& f) { f.volume ^= 1; }, false},
      {"another index, high part", [](FileIdentity& f) { f.indexHigh ^= 1; }, false},
      {"another index, low part", [](FileIdentity& f) { f.indexLow ^= 1; }, false},
      {"another size", [](FileIdentity& f) { f.size += 1; }, true},
      {"written since", [](FileIdentity& f) { f.lastWrite.dwLowDateTime += 1; }, true},
      {"written since, in the high part", [](FileIdentity& f) { f.lastWrite.dwHighDateTime += 1; },
       true},
      {"changed since", [](FileIdentity& f) { f.changeTime += 1; }, true},
      {"no change time to compare", [](FileIdentity& f) { f.hasChangeTime = false; }, true},
  };
  EXPECT_TRUE(sameFile(opened, opened));
  EXPECT_TRUE(unchanged(opened, opened));
  for (const Difference& d : differences) {
    SCOPED_TRACE(d.what);
    FileIdentity now = opened;
    d.apply(now);
    EXPECT_EQ(d.sameFile, sameFile(opened, now));
    EXPECT_FALSE(unchanged(opened, now));
  }
}

}  // namespace
}  // namespace platform
