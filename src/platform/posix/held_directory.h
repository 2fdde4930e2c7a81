// The directories a POSIX run holds open, and what it has read of their names. Every directory a
// path leads to is held open (O_PATH) for the rest of the run, so that later calls in it walk no
// path again and every rename, create and delete names its entry relative to a held descriptor.
// A directory's names are kept at most once a run (directory_listing.h), and the run's own
// changes keep them current; a small directory's are also read for a single lookup and dropped
// (any_spelling.cc). The holdings grow with the std containers; an allocation that fails
// there fails the call with "Cannot allocate memory" (kNoMemory), and no call throws.
#pragma once

#include "platform_internal.h"  // on the include path of the platform and its tests only

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/posix/directory_listing.h"

namespace platform {

// A directory held open for the run.
struct HeldDirectory {
  int fd = -1;  // O_PATH | O_DIRECTORY
  dev_t device = 0;
  ino_t inode = 0;
  bool listed = false;  // `listing` has been read
  DirectoryListing listing;
  unsigned probedLookups = 0;  // any-spelling lookups answered without reading `listing`
  // Its size when held (st_size), and whether a read of its names for one lookup found more
  // names than such a read is worth (any_spelling.cc).
  off_t sizeWhenHeld = 0;
  bool tooManyNamesToRead = false;
  // Whether this process may delete entries here, once asked: 0 yes, else the host error.
  bool removalKnown = false;
  int removalError = 0;
  // Read when the directory is held: in a sticky directory only the owners of the directory and
  // of each file may delete it.
  bool sticky = false;
  uid_t owner = 0;
  // The name a rename attempt found under no spelling just before the kernel said the source lies
  // on another file system: the copy that follows at once need not ask again before it starts.
  // Its publication always asks afresh.
  std::string absentBeforeCopy;
};

// Takes `fd` (an O_PATH directory descriptor) into the holdings, or closes it when its directory
// is held already, and gives the held directory. Null with lastError() set when it cannot be
// identified or there is no memory to hold it; `fd` is closed then.
HeldDirectory* holdDirectory(int fd);

// Opens the directory `path` relative to `at` (an O_PATH descriptor or AT_FDCWD) and holds it, or
// gives the one held already for that directory. Null with errno and lastError() set on failure.
HeldDirectory* openHeld(int at, const char* path);

// Reads the names of `directory` unless read already. False with errno and lastError() set.
bool readListing(HeldDirectory& directory);

// Keep a read listing in step with this process's own changes.
void noteAdded(HeldDirectory& directory, const std::string& name);
void noteRemoved(HeldDirectory& directory, const std::string& name);

// Opens `directory` for reading (its listing, its sync). -1 with errno set on failure.
int openForListing(const HeldDirectory& directory);

// How many times this process has read a directory's names, so that tests can see a run read each
// directory at most once, and none where every path is typed with its real spelling.
unsigned directoryReadsSoFar();

// Closes every held directory and forgets what was read (tests that change the disk behind the
// program's back call it through forgetCachedDirectories(), after forgetResolvedPaths()).
void forgetHeldDirectories();

}  // namespace platform
