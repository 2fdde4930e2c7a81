#include "platform/faults.h"

#include <array>
#include <csignal>

namespace platform {
namespace faults {
namespace {

constexpr std::size_t kPoints = static_cast<std::size_t>(FaultPoint::identify) + 1;

struct Arming {
  unsigned remaining = 0;  // calls until the failing one; 0 = disarmed
  int hostError = 0;
  bool always = false;     // every call fails
  bool kill = false;       // the failing call kills the process instead
};

struct Switch {
  std::array<Arming, kPoints> byPoint{};
  Arming any{};
  unsigned calls = 0;
  bool fired = false;
};

Switch& state() {
  static Switch instance;
  return instance;
}

// Counts one call against an arming; true when this is the call that fails.
bool countDown(Arming& arming) {
  if (arming.always) return true;
  if (arming.remaining == 0) return false;
  return --arming.remaining == 0;
}

}  // namespace

void failNth(FaultPoint point, unsigned n, int hostError) {
  state().byPoint[static_cast<std::size_t>(point)] = Arming{n, hostError};
}

void failNthAny(unsigned n, int hostError) { state().any = Arming{n, hostError}; }

void failAll(FaultPoint point, int hostError) {
  state().byPoint[static_cast<std::size_t>(point)] = Arming{0, hostError, true, false};
}

void killAtNthAny(unsigned n) { state().any = Arming{n, 0, false, true}; }

void reset() { state() = Switch{}; }

unsigned callsSoFar() { return state().calls; }

bool fired() { return state().fired; }

int check(FaultPoint point) {
  Switch& s = state();
  ++s.calls;
  Arming& byPoint = s.byPoint[static_cast<std::size_t>(point)];
  const int pointError = byPoint.hostError;
  const bool pointFails = countDown(byPoint);
  const int anyError = s.any.hostError;
  const bool anyFails = countDown(s.any);
  if (anyFails && s.any.kill) std::raise(SIGKILL);
  if (!pointFails && !anyFails) return 0;
  s.fired = true;
  return pointFails ? pointError : anyError;
}

}  // namespace faults
}  // namespace platform
