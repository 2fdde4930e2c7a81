// DOS paths on a POSIX host. '\' separates like '/'. A path is tried exactly as it was typed first;
// only a component that does not exist under that spelling is looked up in its directory with the
// letters a to z folded (the exact spelling wins, else the first match in byte order), so the
// named file is the one that moves, a parent that may be searched but not listed works, and a
// path typed with its real spelling needs no directory read at all. Every directory on the way is
// held for the run (held_directory.h).
#pragma once

#include "platform_internal.h"  // on the include path of the platform and its tests only

#include <sys/stat.h>

#include <string>

#include "platform/posix/held_directory.h"

namespace platform {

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

// Forgets which held directory each path typed so far led to (tests that change the disk behind
// the program's back call it through forgetCachedDirectories(), before forgetHeldDirectories()).
void forgetResolvedPaths();

}  // namespace platform
