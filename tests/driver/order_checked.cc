// Every test of this program runs under the host-call order checker: whatever a test moves, its
// copies must keep the order that survives a power cut (tests/support/host_call_order.h).
#include "tests/support/host_call_order.h"

namespace {

const bool kOrderChecked = ferrow::testing::checkHostCallOrderInEveryTest();

}  // namespace
