// The fault switch: every platform call that can fail counts itself here, and a test can make a
// chosen call fail with a chosen host error. The product code under test is the code that ships;
// only this switch is armed.
#pragma once

namespace platform {

enum class FaultPoint {
  open,              // opening a file for reading or writing
  read,              // one host read of a stream
  write,             // one host write of a stream, spilling its buffer
  flush,             // a stream's explicit flush (the last bytes of a file)
  close,             // closing a stream's file
  rename,            // renaming a file
  remove,            // deleting a file
  workingDirectory,  // reading the working directory
  allocate,          // one heap allocation
  sync,              // making a file's data durable (fsync)
  syncDirectory,     // making a directory's entries durable
  identify,          // finding out which file a path names (stat)
};

namespace faults {

// The nth call (1-based, counted from now) at `point` fails with host error `hostError` (an errno
// value on POSIX). Arming again replaces the earlier arming of that point.
void failNth(FaultPoint point, unsigned n, int hostError);

// The nth fallible call of any kind (1-based, counted from now) fails with `hostError`: the tool
// for sweeps that fail call 1, then call 2, and so on until a run ends with no fault injected.
void failNthAny(unsigned n, int hostError);

// Every call at `point` from now on fails with `hostError`, until reset: a platform that refuses
// everything, so that code driven by arbitrary input touches nothing on disk.
void failAll(FaultPoint point, int hostError);

// The nth fallible call of any kind (1-based, counted from now) kills the process with SIGKILL,
// as a crash or a power cut would end it at that instant.
void killAtNthAny(unsigned n);

// Disarms everything and zeroes the counters.
void reset();

// Fallible calls counted since the last reset, of any kind.
unsigned callsSoFar();

// True when an armed fault has fired since the last reset.
bool fired();

// Called by the platform at each fallible call: 0 to go ahead, or the host error to fail with.
int check(FaultPoint point);

}  // namespace faults
}  // namespace platform
