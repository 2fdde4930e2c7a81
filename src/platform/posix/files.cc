// DOS file services on POSIX, on directories held open for the run (held_directory.h).
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos_error.h"
#include "platform/host_failure.h"
#include "platform/dos_error_table.h"
#include "platform/dos_name.h"
#include "platform/heap.h"
#include "platform/posix/entry_rename.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/any_spelling.h"
#include "platform/posix/held_directory.h"
#include "platform/posix/path_resolution.h"
#include "platform/posix/temporary_random.h"

namespace platform {
namespace {

}  // namespace

bool renameFile(const char* source, const char* destination) {
  HeldDirectory* from = nullptr;
  std::string fromName;
  struct stat status {};
  if (!findExisting(source, from, fromName, status)) return false;
  // Only regular files are packets: a directory, device, FIFO, socket or symbolic link moved into
  // the output would be taken for one, or hang the processor that opens it.
  if (!S_ISREG(status.st_mode)) {
    return failWithDosError(kNotRegularFile);
  }
  HeldDirectory* to = nullptr;
  std::string toName;
  if (!resolveDirectoryOf(destination, to, toName)) return false;
  if (namesNoEntry(toName)) {
    return failWithDosError(kPermissionDenied);
  }
  // A destination that exists is refused as the kernel's rename refuses it, devices first: a move
  // to another file system comes back as 17 even onto an existing file, and the copy that follows
  // refuses that file itself.
  // Devices that differ only say a copy will likely follow, which asks for the name again.
  const bool otherDevice = status.st_dev != to->device;
  bool exists = false;
  if (!existsUnderAnySpelling(*to, toName, exists,
                              otherDevice ? SpellingLookup::askedAgain : SpellingLookup::once)) {
    return false;
  }
  if (exists) {
    setLastError(otherDevice ? kNotSameDevice : kPermissionDenied);
    return false;
  }
  // Otherwise the rename itself tells whether the two lie on one file system (EXDEV: 17): device
  // numbers cannot, since an overlay's files show the device of the layer they come from.
  if (renameWithoutReplacing(*from, fromName, *to, toName, true)) return true;
  if (lastError() == kNotSameDevice &&
      !tryToGrow([&] { to->absentBeforeCopy = toName; })) {
    to->absentBeforeCopy.clear();  // only a shortcut: the copy asks again
  }
  return false;
}

bool fileExists(const char* path, bool& exists) {
  exists = false;
  HeldDirectory* directory = nullptr;
  std::string name;
  if (!resolveDirectoryOf(path, directory, name)) {
    // A directory on the way that is missing holds nothing.
    if (lastError() != kNoSuchFile) return false;
    setLastError(kNoError);
    return true;
  }
  // Asked a moment ago by the rename that found another file system: not asked twice.
  if (!directory->absentBeforeCopy.empty() && directory->absentBeforeCopy == name) {
    directory->absentBeforeCopy.clear();
    return true;
  }
  directory->absentBeforeCopy.clear();
  // Asked before a copy, whose publication asks again.
  return existsUnderAnySpelling(*directory, name, exists, SpellingLookup::askedAgain);
}

bool checkOutputDirectory(const char* path) {
  HeldDirectory* directory = nullptr;
  if (!resolveDirectory(path, directory)) return false;
  if (sys::accessAt(directory->fd, ".", W_OK | X_OK) != 0) return failWithHostError(errno);
  return true;
}

void forgetCachedDirectories() {
  forgetResolvedPaths();
  forgetHeldDirectories();
  forgetDrawnRandom();
}

}  // namespace platform
