// A packet known again from its open to its delete, the same on every host: each host reads a
// file's identity its own way (a stat, a handle's information) and the comparison is made here.
#pragma once

#include "platform_internal.h"  // on the include path of the platform and its tests only

#include <cstdint>

namespace platform {

// A time as the host keeps it, in two parts (seconds and nanoseconds on POSIX; the 100 ns count
// and 0 on Windows): equal or not is all that is asked of it.
struct HostTime {
  std::int64_t whole = 0;
  std::int64_t fraction = 0;
};

struct FileIdentity {
  std::uint64_t device = 0;  // the device or volume
  std::uint64_t index = 0;   // the file's number there: the inode, the file index
  std::uint64_t size = 0;
  HostTime modified;
  // The change time (any change of data or attributes), where the file system keeps one.
  bool hasChangeTime = false;
  HostTime changed;
};

// One file: the same device and the same index there.
bool sameFile(const FileIdentity& a, const FileIdentity& b);

// The same file, neither written nor resized nor otherwise changed between the two readings.
bool unchanged(const FileIdentity& then, const FileIdentity& now);

// What the name a packet was opened by names now: nothing, the file opened as it was when opened,
// that file changed since, or another file.
enum class Naming { gone, theFileOpened, theFileChanged, anotherFile };

// What a name names now, given the identity read through it (`now`, null when it names nothing)
// and the file's identity at its open.
Naming namingOf(const FileIdentity& then, const FileIdentity* now);

}  // namespace platform
