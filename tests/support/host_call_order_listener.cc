// The listener that runs every test of a program under a host-call order checker, the same on
// every host; each host's checker is its own (host_call_order.cc, and on Windows
// tests/platform/win32/host_call_order_win32.cc).
#include <gtest/gtest.h>

#include "tests/support/host_call_order.h"

namespace ferrow::testing {

namespace {

HostCallOrder* active = nullptr;

class OrderCheckedTests final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    order_ = new HostCallOrder;
    active = order_;
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    active = nullptr;
    if (order_ == nullptr) return;
    for (const std::string& violation : order_->violations()) {
      ADD_FAILURE() << "host call order: " << violation << "\nlast calls:\n"
                    << order_->recentCalls();
    }
    delete order_;
    order_ = nullptr;
  }

 private:
  HostCallOrder* order_ = nullptr;
};

}  // namespace

const HostCallOrder* activeHostCallOrder() { return active; }

bool checkHostCallOrderInEveryTest() {
  ::testing::UnitTest::GetInstance()->listeners().Append(new OrderCheckedTests);
  return true;
}

}  // namespace ferrow::testing
