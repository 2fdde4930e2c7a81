// The main of every test program, on Linux and under Wine: GoogleTest with a listener that gives
// each test the platform as a fresh process has it, whatever the test before it armed or left
// behind.
#include <gtest/gtest.h>

#include "platform/dos_error.h"
#include "platform/faults.h"
#include "platform/files.h"

namespace {

class FreshPlatform final : public ::testing::EmptyTestEventListener {
 public:
  // Runs before the test's fixture is made, so a fixture may arm faults of its own.
  void OnTestStart(const ::testing::TestInfo&) override {
    platform::faults::reset();
    platform::forgetCachedDirectories();
    platform::setLastError(0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The listeners own what they are given.
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshPlatform);
  return RUN_ALL_TESTS();
}
