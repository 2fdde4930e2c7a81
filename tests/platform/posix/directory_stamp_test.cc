#include "platform/posix/directory_stamp.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform {
namespace {

timespec at(long long seconds, long nanoseconds) {
  timespec time{};
  time.tv_sec = static_cast<time_t>(seconds);
  time.tv_nsec = nanoseconds;
  return time;
}

DirectoryStamp changedAt(const timespec& modified, const timespec& changed) {
  DirectoryStamp stamp;
  stamp.device = 8;
  stamp.inode = 1234;
  stamp.modified = modified;
  stamp.changed = changed;
  stamp.links = 2;
  stamp.size = 4096;
  return stamp;
}

// A scan may trust its listing only when a change after it must carry a later time than the
// directory's own: one tick (20 ms) after the later of its two times, or two seconds when both
// are whole seconds, as on a file system that keeps nothing finer.
TEST(DirectoryStampTest, SettledOnlyOneTimestampTickAfterTheLastChange) {
  struct Case {
    const char* what;
    timespec modified;
    timespec changed;
    timespec takenAt;
    bool settled;
  };
  const std::vector<Case> cases = {
      {"changed in this tick", at(100, 500000000), at(100, 500000000), at(100, 510000000), false},
      {"one tick later", at(100, 500000000), at(100, 500000000), at(100, 520000000), true},
      {"across a second", at(100, 990000000), at(100, 990000000), at(101, 5000000), false},
      {"a tick across a second", at(100, 990000000), at(100, 990000000), at(101, 10000000), true},
      {"long ago", at(100, 1), at(100, 1), at(5000, 0), true},
      {"the later time counts", at(100, 0), at(100, 500000001), at(100, 510000000), false},
      {"st_mtim set back", at(50, 7), at(100, 500000000), at(100, 501000000), false},
      {"ahead of the clock", at(200, 0), at(200, 0), at(100, 0), false},
      {"whole seconds, one later", at(100, 0), at(100, 0), at(101, 0), false},
      {"whole seconds, two later", at(100, 0), at(100, 0), at(102, 0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(stampIsSettled(changedAt(c.modified, c.changed), c.takenAt), c.settled);
  }
}

TEST(DirectoryStampTest, AnyFieldThatDiffersIsAChange) {
  const DirectoryStamp base = changedAt(at(100, 5), at(100, 5));
  EXPECT_TRUE(sameStamp(base, base));
  std::vector<DirectoryStamp> changed(6, base);
  changed[0].device = 9;
  changed[1].inode = 1235;
  changed[2].modified.tv_nsec = 6;
  changed[3].changed.tv_sec = 101;
  changed[4].links = 3;
  changed[5].size = 8192;
  for (std::size_t i = 0; i < changed.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(sameStamp(base, changed[i]));
  }
}

}  // namespace
}  // namespace platform
