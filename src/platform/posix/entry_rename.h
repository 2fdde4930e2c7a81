// Giving an entry a new name without ever replacing one: the one step both a move within a file
// system and a copy's publication end with.
#pragma once

#include "platform_internal.h"  // on the include path of the platform and its tests only

#include <string>

#include "platform/posix/held_directory.h"

namespace platform {

// Renames `fromName` in `from` to `toName` in `to`, never replacing: a destination that exists
// under any spelling fails with 5 before anything is tried, and one that appears meanwhile under
// the exact spelling is refused by the rename itself. The file system's own no-replace rename
// where it has one; else a hard link and an unlink of the old name; else, on a file system with
// neither, a plain rename guarded by the check and by a lock beside the name that every run takes
// (entry_rename.cc).
// False with lastError() set; both names are then as they were.
// `checked`: the caller has just found that `toName` exists under no spelling, so the check is not
// made twice.
bool renameWithoutReplacing(HeldDirectory& from, const std::string& fromName, HeldDirectory& to,
                            const std::string& toName, bool checked = false);

// Makes the entries of `directory` durable, so that a rename there survives a power cut.
bool syncDirectory(const HeldDirectory& directory);

}  // namespace platform
