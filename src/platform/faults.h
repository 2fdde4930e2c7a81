// The fault switch: every host call the platform makes passes it through a thin named wrapper
// (posix/host_calls.h, win32/host_calls.h), so a test can make a chosen call fail with a chosen
// host error, run a hook just before it, or kill the process there. The code under test is the
// code that ships; only this switch is armed.
#pragma once

#include <functional>

namespace platform {

// The host calls, by what they do; each host maps its own calls onto these.
enum class FaultPoint {
  open,              // opening a file or a directory (open, openat; CreateFileW)
  read,              // one read of a file (read; ReadFile)
  write,             // one write of a file (write; WriteFile)
  sync,              // making a file's or a directory's data durable (fsync; FlushFileBuffers)
  close,             // closing a file or a directory (close; CloseHandle)
  rename,            // renaming an entry (renameat2, renameat; MoveFileExW)
  link,              // giving a file a second name (linkat)
  unlink,            // deleting an entry (unlinkat; DeleteFileW)
  stat,              // finding out what a path or a file is (fstatat, fstat; file information)
  readDirectory,     // one read of a directory's entries (getdents64)
  access,            // asking whether this process may change a directory (faccessat)
  workingDirectory,  // reading the working directory (getcwd; GetCurrentDirectoryW)
  random,            // random bytes for a temporary name (getrandom; BCryptGenRandom)
  permissions,       // giving a file its permission bits or owner (fchmod, fchown)
  consoleWrite,      // one write to the terminal or standard error (on Windows, any change of
                     // the screen: text, colours, cursor, clearing)
  allocate,          // one heap allocation
};

// One host call as the recorder sees it, after it was made (or failed by the switch). `file` is
// the descriptor or handle it works on (for the *at calls, the directory the names are relative
// to), `name` the entry it names, `toFile` and `toName` a rename's or link's destination.
struct HostCall {
  FaultPoint point;
  const char* call;  // the host's own name of the call: "fsync", "syncfs", "renameat2", ...
  long long file = -1;
  const char* name = nullptr;
  long long toFile = -1;
  const char* toName = nullptr;
  long long result = 0;  // what the call returned: a new descriptor, a count, 0 or -1
  int error = 0;         // the host error of a failed call
  bool injected = false;  // failed by the switch, never made
};

namespace faults {

// The nth call (1-based, counted from now) at `point` fails once with host error `hostError` (an
// errno value on POSIX, a Win32 code on Windows). Arming a point again replaces its arming.
void failNth(FaultPoint point, unsigned n, int hostError);

// Every call at `point` from the nth on (1-based, counted from now) fails with `hostError`, until
// reset: a clean-up that follows the first failure meets the same refusal.
void failFromNth(FaultPoint point, unsigned n, int hostError);

// Every call at `point` from now on fails: failFromNth(point, 1, hostError).
void failAll(FaultPoint point, int hostError);

// The nth host call of any kind (1-based, counted from now) fails once with `hostError`: the tool
// for sweeps that fail call 1, then call 2, and so on until a run ends with no fault injected.
void failNthAny(unsigned n, int hostError);

// Every host call of any kind from the nth on fails with `hostError`, until reset.
void failFromNthAny(unsigned n, int hostError);

// The nth host call of any kind (1-based, counted from now) kills the process before it is made,
// as a crash or a power cut would end it at that instant.
void killAtNthAny(unsigned n);

// Runs `hook` just before the nth call at `point` (1-based, counted from now), once; the call then
// goes ahead unless a failure is armed for it. For changing the world at a chosen instant: a
// source replaced during its copy, a signal at a chosen write.
void beforeNth(FaultPoint point, unsigned n, std::function<void()> hook);

// Runs `hook` just before every call at `point`, until reset: a copy slowed down so that a poller
// can see it in progress.
void beforeEach(FaultPoint point, std::function<void()> hook);

// Runs `hook` just before the nth host call of any kind (1-based, counted from now), once: a
// power cut at a chosen instant (the hook shuts the file system down, then kills the process).
void beforeNthAny(unsigned n, std::function<void()> hook);

// Hands every host call from now on to `recorder`, after it was made, until reset: for tests that
// check the order of the calls a move makes. Calls a hook or the recorder makes are not recorded.
// reset() keeps the recorder; recordCalls(nullptr) stops it.
void recordCalls(std::function<void(const HostCall&)> recorder);

// Disarms everything and zeroes the counters.
void reset();

// Host calls counted since the last reset, of any kind, and of one kind.
unsigned callsSoFar();
unsigned callsSoFar(FaultPoint point);

// True when an armed failure has fired since the last reset.
bool fired();

// Called by each host call wrapper before the call: 0 to go ahead, or the host error to fail with.
int check(FaultPoint point);

// The same, for a wrapper that also reports the call (`call.point` is checked): an injected failure
// is recorded at once, with `call.injected` set.
int check(HostCall& call);

// Called by the wrapper after the call it made, with what it returned and, on failure, the host
// error: hands the call to the recorder, if any. Returns `result`.
long long done(HostCall& call, long long result, int error);

}  // namespace faults
}  // namespace platform
