// Every test of the Windows platform program runs under the host-call order checker: whatever a
// test moves, its copies must keep the order that survives a power cut
// (tests/support/host_call_order.h, host_call_order_win32.cc).
#include "tests/support/host_call_order.h"

namespace {

const bool kOrderChecked = ferrow::testing::checkHostCallOrderInEveryTest();

}  // namespace
