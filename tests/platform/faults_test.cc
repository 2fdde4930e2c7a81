// The fault switch that the other tests arm.
#include "platform/faults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

// The switch is shared by the whole process, so it is cleared on both sides of a test: before, to
// drop counts left by earlier calls, and after, so nothing still armed reaches a later test.
class FaultSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override { faults::reset(); }
  void TearDown() override { faults::reset(); }
};

TEST_F(FaultSwitchTest, TheNthCallAtAPointFailsOnceAndOthersPass) {
  // The count belongs to the write point: the read between the two writes does not bring the
  // failure closer.
  faults::failNth(FaultPoint::write, 2, ENOSPC);
  EXPECT_EQ(0, faults::check(FaultPoint::write));
  EXPECT_EQ(0, faults::check(FaultPoint::read)) << "other points do not count";
  EXPECT_FALSE(faults::fired());
  EXPECT_EQ(ENOSPC, faults::check(FaultPoint::write));
  EXPECT_TRUE(faults::fired());
  EXPECT_EQ(0, faults::check(FaultPoint::write));
  // The total spans all points and includes the refused call: three writes and one read.
  EXPECT_EQ(4u, faults::callsSoFar());
}

TEST_F(FaultSwitchTest, TheNthCallOfAnyKindFailsForSweeps) {
  // Here one count runs across points: open is 1, allocate 2, and rename, as call 3, fails.
  faults::failNthAny(3, EIO);
  EXPECT_EQ(0, faults::check(FaultPoint::open));
  EXPECT_EQ(0, faults::check(FaultPoint::allocate));
  EXPECT_EQ(EIO, faults::check(FaultPoint::rename));
  EXPECT_EQ(0, faults::check(FaultPoint::rename));
}

TEST_F(FaultSwitchTest, FailAllRefusesEveryCallUntilReset) {
  faults::failAll(FaultPoint::open, EACCES);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(EACCES, faults::check(FaultPoint::open));
  EXPECT_EQ(0, faults::check(FaultPoint::unlink));
  faults::reset();
  EXPECT_EQ(0, faults::check(FaultPoint::open));
  EXPECT_FALSE(faults::fired());
}

// A clean-up after the first failure meets the same refusal, from the chosen call on.
TEST_F(FaultSwitchTest, PersistentFailuresRefuseEveryCallFromTheNthOn) {
  faults::failFromNth(FaultPoint::unlink, 2, EROFS);
  EXPECT_EQ(0, faults::check(FaultPoint::unlink));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(EROFS, faults::check(FaultPoint::unlink));
  EXPECT_EQ(0, faults::check(FaultPoint::write));

  // Restarts the count as well. Otherwise the five calls above would be part of the total of 4
  // below.
  faults::reset();
  faults::failFromNthAny(3, EIO);
  EXPECT_EQ(0, faults::check(FaultPoint::open));
  EXPECT_EQ(0, faults::check(FaultPoint::write));
  EXPECT_EQ(EIO, faults::check(FaultPoint::sync));
  EXPECT_EQ(EIO, faults::check(FaultPoint::close));
  EXPECT_EQ(4u, faults::callsSoFar());
  EXPECT_EQ(1u, faults::callsSoFar(FaultPoint::close));
}

TEST_F(FaultSwitchTest, HooksRunBeforeTheChosenCallsAndTheirOwnCallsAreNotCounted) {
  int ran = 0;
  faults::beforeNth(FaultPoint::read, 2, [&] {
    ++ran;
    EXPECT_EQ(0, faults::check(FaultPoint::read));  // a hook's own call goes straight through
  });
  EXPECT_EQ(0, faults::check(FaultPoint::read));
  EXPECT_EQ(0, ran);
  EXPECT_EQ(0, faults::check(FaultPoint::read));
  EXPECT_EQ(1, ran);
  EXPECT_EQ(0, faults::check(FaultPoint::read));
  EXPECT_EQ(1, ran) << "a one-shot hook runs once";
  // Three reads from the test body. The hook's own read would have made it four.
  EXPECT_EQ(3u, faults::callsSoFar());

  // This hook also runs before the refused write, so two writes take the counter from 1 to 3.
  faults::beforeEach(FaultPoint::write, [&] { ++ran; });
  faults::failNth(FaultPoint::write, 1, ENOSPC);
  EXPECT_EQ(ENOSPC, faults::check(FaultPoint::write)) << "a hook does not stop an armed failure";
  EXPECT_EQ(0, faults::check(FaultPoint::write));
  EXPECT_EQ(3, ran);
}

// The process dies at call N itself: what call N-1 left behind is there, call N never returns.
TEST_F(FaultSwitchTest, KillAtNthEndsTheProcessAtThatCall) {
  // The body runs in a child process, so the kill is armed there and not in the test runner. The
  // closing $ makes the match fail if call 2 returns and prints its line.
  EXPECT_EXIT(
      {
        faults::killAtNthAny(2);
        faults::check(FaultPoint::write);
        std::fprintf(stderr, "call 1 returned\n");
        faults::check(FaultPoint::write);
        std::fprintf(stderr, "call 2 returned\n");
        std::exit(0);  // not reached
      },
      ::testing::KilledBySignal(SIGKILL), "call 1 returned\n$");
}

}  // namespace
}  // namespace platform
