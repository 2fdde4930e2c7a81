// The fault switch's kill on Windows, which has no SIGKILL: the process ends at the chosen call,
// at once, as a crash would end it.
#include "platform/faults.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

TEST(FaultsWin32DeathTest, TheChosenCallEndsTheProcessThereAndThen) {
  EXPECT_EXIT(
      {
        faults::reset();
        faults::killAtNthAny(2);
        faults::check(FaultPoint::open);
        std::fputs("before the kill\n", stderr);
        std::fflush(stderr);  // a killed process flushes nothing itself
        faults::check(FaultPoint::write);
        std::fputs("after the kill\n", stderr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "^before the kill\n$");
}

}  // namespace
}  // namespace platform
