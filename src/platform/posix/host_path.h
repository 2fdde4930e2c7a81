// DOS paths on a POSIX host: '\' separates like '/', and every component is looked up in its host
// directory case-insensitively through a per-process cache of directory listings. A directory is
// read on first use and read again only when a name is missing from its listing and its stamp
// (directory_stamp_posix.h) shows that it may have changed behind this process's back. Only the
// POSIX file services use it.
//
// The cache grows with the std containers; an allocation failure there aborts the process, which
// we accept for a cache this small next to the streams' own buffers.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// What resolving a path learnt of the directory that holds its last component: `known` when the
// lookup read it (not for a last component ".", ".." or empty).
struct ParentDirectory {
  bool known = false;
  dev_t device = 0;
};

// Turns `dosPath` into the host path that names it. A component is found by its exact spelling,
// else by the first host name, in byte order, equal to it with only a to z folded; ".", ".." and
// empty components pass unchanged. A last component that does not exist keeps the spelling given
// (the name a create or rename gives the new file), and `exists` says which case applied (when
// non-null); `parent` (when non-null) gets what the lookup learnt of the last component's
// directory. Returns false with lastError() set: 15 for a drive letter, 2 for a wildcard or a
// missing (or non-directory) intermediate component, the host error when a directory cannot be read.
bool resolveHostPath(const char* dosPath, std::string& hostPath, bool* exists,
                     ParentDirectory* parent = nullptr);

// Keep the cache in step with this process's own changes to the disk; `hostPath` is a path that
// resolveHostPath produced. Directories not yet cached are left alone.
void noteCreated(const std::string& hostPath);
void noteRemoved(const std::string& hostPath);
void noteRenamed(const std::string& fromHostPath, const std::string& toHostPath);

// How many times this process has read a directory whole, so that tests can see a lookup stay
// cheap: a name missing from an unchanged directory must not read it again.
unsigned directoryScansSoFar();

// The directory that holds the last component of `hostPath` ("." for a bare name).
std::string hostParentDirectory(const std::string& hostPath);

// Resolves every component of `dosPath` but the last, which it hands back as given in `name`: for
// calls that need only the directory a name lies in, and so need not look the name up. Fails as
// resolveHostPath does.
bool resolveHostDirectory(const char* dosPath, std::string& hostDirectory, std::string& name);

}  // namespace platform
