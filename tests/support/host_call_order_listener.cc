// The listener that runs every test of a program under a host-call order checker, the same on
// every host; each host's checker is its own (host_call_order.cc, and on Windows
// tests/platform/win32/host_call_order_win32.cc).
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "platform/faults.h"
#include "tests/support/host_call_order.h"

namespace ferrow::testing {

void HostCallOrder::Findings::violation(const std::string& what) {
  // Only the first 20 are kept and later ones are dropped uncounted, so the list's size is not a
  // total.
  if (violations.size() < 20) violations.push_back(what);
}

long long HostCallOrder::Findings::remember(const platform::HostCall& call) {
  // Numbering starts at 1, so a model can use -1 for an event that has not happened and compare it
  // with real calls.
  const long long at = ++calls;
  std::ostringstream line;
  line << at << " " << call.call << "(" << call.file;
  if (call.name != nullptr) line << ", \"" << call.name << "\"";
  if (call.toName != nullptr) line << ", " << call.toFile << ", \"" << call.toName << "\"";
  line << ") = " << call.result;
  if (call.result < 0) line << " (error " << call.error << ")";
  recent.push_back(line.str());
  // After call 61, for example, the oldest line kept is that of call 2.
  if (recent.size() > 60) recent.pop_front();
  return at;
}

// findings_ is declared before state_, so it already exists when the model is given a reference to
// it.
HostCallOrder::HostCallOrder() : state_(newHostCallModel(findings_)) {
  State* model = state_;
  platform::faults::recordCalls(
      [model](const platform::HostCall& call) { recordInHostCallModel(*model, call); });
}

HostCallOrder::~HostCallOrder() {
  // The recorder goes first: its lambda holds the model's raw pointer, and a call recorded after
  // the delete would use freed memory.
  platform::faults::recordCalls(nullptr);
  deleteHostCallModel(state_);
}

const std::vector<std::string>& HostCallOrder::violations() const { return findings_.violations; }

std::size_t HostCallOrder::copiesNamed() const { return findings_.named; }

std::size_t HostCallOrder::sourcesDeleted() const { return findings_.deleted; }

std::size_t HostCallOrder::directorySyncs() const { return findings_.directorySyncs; }

std::string HostCallOrder::recentCalls() const {
  std::string text;
  for (const std::string& line : findings_.recent) text += line + "\n";
  return text;
}

namespace {

HostCallOrder* active = nullptr;

// Gives each test a new checker, so that call numbers and violations do not carry over from one
// test to the next.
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

// GoogleTest takes ownership of the listener. It calls OnTestEnd in reverse order of appending, so
// these failures are added before the default printer reports the test's result.
bool checkHostCallOrderInEveryTest() {
  ::testing::UnitTest::GetInstance()->listeners().Append(new OrderCheckedTests);
  return true;
}

}  // namespace ferrow::testing
