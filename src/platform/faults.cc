#include "platform/faults.h"

#include <array>
#include <utility>

#include "platform/host.h"

namespace platform {
namespace faults {
namespace {

constexpr std::size_t kPoints = static_cast<std::size_t>(FaultPoint::allocate) + 1;

struct Arming {
  unsigned remaining = 0;  // calls until the first failing one; 0 = disarmed
  int hostError = 0;
  bool persistent = false;  // once reached, every later call fails too
  bool reached = false;     // a persistent arming has come to its first call
  bool kill = false;        // the failing call kills the process instead
};

struct Hook {
  unsigned remaining = 0;  // calls until the hooked one; 0 = none
  bool each = false;
  std::function<void()> run;
};

struct Point {
  Arming arming;
  Hook hook;
  unsigned calls = 0;
};

struct Switch {
  std::array<Point, kPoints> byPoint{};
  Arming any{};
  Hook anyHook{};
  std::function<void(const HostCall&)> recorder;
  unsigned calls = 0;
  bool fired = false;
  bool inHook = false;  // calls a hook makes itself are not counted, nor failed
};

Switch& state() {
  static Switch instance;
  return instance;
}

// Counts one call against an arming; true when this call fails.
bool countDown(Arming& arming) {
  if (arming.reached) return true;
  if (arming.remaining == 0) return false;
  if (--arming.remaining != 0) return false;
  arming.reached = arming.persistent;
  return true;
}

// Counts one call against a hook; true when the hook runs before this call.
bool hookDue(Hook& hook) {
  if (!hook.run) return false;
  if (hook.each) return true;
  if (hook.remaining == 0) return false;
  return --hook.remaining == 0;
}

Point& pointOf(FaultPoint point) { return state().byPoint[static_cast<std::size_t>(point)]; }

}  // namespace

void failNth(FaultPoint point, unsigned n, int hostError) {
  pointOf(point).arming = Arming{n, hostError, false, false, false};
}

void failFromNth(FaultPoint point, unsigned n, int hostError) {
  pointOf(point).arming = Arming{n, hostError, true, false, false};
}

void failAll(FaultPoint point, int hostError) { failFromNth(point, 1, hostError); }

void failNthAny(unsigned n, int hostError) {
  state().any = Arming{n, hostError, false, false, false};
}

void failFromNthAny(unsigned n, int hostError) {
  state().any = Arming{n, hostError, true, false, false};
}

void killAtNthAny(unsigned n) { state().any = Arming{n, 0, false, false, true}; }

void beforeNth(FaultPoint point, unsigned n, std::function<void()> hook) {
  pointOf(point).hook = Hook{n, false, std::move(hook)};
}

void beforeEach(FaultPoint point, std::function<void()> hook) {
  pointOf(point).hook = Hook{0, true, std::move(hook)};
}

void beforeNthAny(unsigned n, std::function<void()> hook) {
  state().anyHook = Hook{n, false, std::move(hook)};
}

void recordCalls(std::function<void(const HostCall&)> recorder) {
  state().recorder = std::move(recorder);
}

void reset() {
  // The recorder is no arming: a test that resets the switch between runs still records them.
  std::function<void(const HostCall&)> recorder = std::move(state().recorder);
  state() = Switch{};
  state().recorder = std::move(recorder);
}

unsigned callsSoFar() { return state().calls; }

unsigned callsSoFar(FaultPoint point) { return pointOf(point).calls; }

bool fired() { return state().fired; }

namespace {

// Runs a hook that is due; a one-shot hook is dropped before it runs, so that it may arm the switch
// afresh.
void runIfDue(Hook& hook) {
  if (!hookDue(hook)) return;
  std::function<void()> run = hook.each ? hook.run : std::move(hook.run);
  if (!hook.each) hook = Hook{};
  Switch& s = state();
  s.inHook = true;
  run();
  s.inHook = false;
}

}  // namespace

int check(FaultPoint point) {
  Switch& s = state();
  if (s.inHook) return 0;
  ++s.calls;
  Point& p = pointOf(point);
  ++p.calls;
  runIfDue(s.anyHook);
  runIfDue(p.hook);
  const int pointError = p.arming.hostError;
  const bool pointFails = countDown(p.arming);
  const int anyError = s.any.hostError;
  const bool anyFails = countDown(s.any);
  if (anyFails && s.any.kill) host::killProcessNow();
  if (!pointFails && !anyFails) return 0;
  s.fired = true;
  return pointFails ? pointError : anyError;
}

int check(HostCall& call) {
  const int error = check(call.point);
  if (error != 0) {
    call.injected = true;
    done(call, -1, error);
  }
  return error;
}

long long done(HostCall& call, long long result, int error) {
  Switch& s = state();
  if (!s.recorder || s.inHook) return result;
  call.result = result;
  call.error = result < 0 ? error : 0;
  s.inHook = true;
  s.recorder(call);
  s.inHook = false;
  return result;
}

}  // namespace faults
}  // namespace platform
