// DOS paths on a POSIX host. '\' separates like '/'. A path is tried exactly as it was typed first;
// only a component that does not exist under that spelling is looked up in its directory with the
// letters a to z folded (the exact spelling wins, else the first match in byte order), so the
// named file is the one that moves, a parent that may be searched but not listed works, and a
// path typed with its real spelling needs no directory read at all.
//
// Every directory a path leads to is held open (O_PATH) for the rest of the run, so that later
// calls in it walk no path again and every rename, create and delete names its entry relative to a
// held descriptor. The holdings grow with the std containers; an allocation that fails there fails
// the call with "Cannot allocate memory" (kNoMemory), and no call throws.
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

// Resolves every component of `dosPath` but the last to a held directory, and hands back the last
// as given in `name` (empty for a path ending in a separator). False with lastError() set: 2 for
// no text, a wildcard, or a missing directory on the way (or a file in its place); 15 for a drive
// letter; the host error when a directory cannot be opened or read.
bool resolveDirectoryOf(const char* dosPath, HeldDirectory*& directory, std::string& name);

// Resolves the whole of `dosPath` as a directory. False as resolveDirectoryOf; a path that names
// something other than a directory gives kNotADirectory.
bool resolveDirectory(const char* dosPath, HeldDirectory*& directory);

// Looks the entry `name` up in `directory` without following a symbolic link: the exact spelling
// first (one stat, no read), else the folded match in its listing. `hostName` gets the spelling
// found, `status` what it is. `exists` false when there is none (hostName is then `name`). False
// with lastError() set when the directory cannot be read.
bool findEntry(HeldDirectory& directory, const std::string& name, std::string& hostName,
               struct stat& status, bool& exists);

// resolveDirectoryOf and findEntry in one: the entry `dosPath` names, in the directory it lies in.
bool findPath(const char* dosPath, HeldDirectory*& directory, std::string& hostName,
              struct stat& status, bool& exists);

// As findPath, for a path that must name something: one that names nothing fails with 2.
bool findExisting(const char* dosPath, HeldDirectory*& directory, std::string& hostName,
                  struct stat& status);

// Whether an entry equal to `name` with a to z folded exists in `directory`, under any spelling:
// by asking for each spelling of a short name, or from the directory's names. False with
// lastError() set when the directory cannot be asked.
bool existsUnderAnySpelling(HeldDirectory& directory, const std::string& name, bool& exists);

// Keep a read listing in step with this process's own changes.
void noteAdded(HeldDirectory& directory, const std::string& name);
void noteRemoved(HeldDirectory& directory, const std::string& name);

// Opens `directory` for reading (its listing, its sync). -1 with errno set on failure.
int openForListing(const HeldDirectory& directory);

// How many times this process has read a directory's names, so that tests can see a run read each
// directory at most once, and none where every path is typed with its real spelling.
unsigned directoryReadsSoFar();

// Closes every held directory and forgets what was read (tests that change the disk behind the
// program's back call it through forgetCachedDirectories()).
void forgetHeldDirectories();

}  // namespace platform
