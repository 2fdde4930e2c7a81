// The fault switch that the other tests arm.
#include "platform/faults.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace platform {
namespace {

class FaultSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override { faults::reset(); }
  void TearDown() override { faults::reset(); }
};

TEST_F(FaultSwitchTest, TheNthCallAtAPointFailsOnceAndOthersPass) {
  faults::failNth(FaultPoint::write, 2, ENOSPC);
  EXPECT_EQ(0, faults::check(FaultPoint::write));
  EXPECT_EQ(0, faults::check(FaultPoint::read)) << "other points do not count";
  EXPECT_FALSE(faults::fired());
  EXPECT_EQ(ENOSPC, faults::check(FaultPoint::write));
  EXPECT_TRUE(faults::fired());
  EXPECT_EQ(0, faults::check(FaultPoint::write));
  EXPECT_EQ(4u, faults::callsSoFar());
}

TEST_F(FaultSwitchTest, TheNthCallOfAnyKindFailsForSweeps) {
  faults::failNthAny(3, EIO);
  EXPECT_EQ(0, faults::check(FaultPoint::open));
  EXPECT_EQ(0, faults::check(FaultPoint::allocate));
  EXPECT_EQ(EIO, faults::check(FaultPoint::rename));
  EXPECT_EQ(0, faults::check(FaultPoint::rename));
}

TEST_F(FaultSwitchTest, FailAllRefusesEveryCallUntilReset) {
  faults::failAll(FaultPoint::open, EACCES);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(EACCES, faults::check(FaultPoint::open));
  EXPECT_EQ(0, faults::check(FaultPoint::remove));
  faults::reset();
  EXPECT_EQ(0, faults::check(FaultPoint::open));
  EXPECT_FALSE(faults::fired());
}

TEST_F(FaultSwitchTest, KillAtNthEndsTheProcessAtThatCall) {
  EXPECT_EXIT(
      {
        faults::killAtNthAny(2);
        faults::check(FaultPoint::write);
        faults::check(FaultPoint::write);
        std::exit(0);  // not reached
      },
      ::testing::KilledBySignal(SIGKILL), "");
}

}  // namespace
}  // namespace platform
