// The DOS file services that are not streams. Paths are DOS text; on a POSIX host every component
// is looked up case-insensitively. Each call returns true on success and, on failure, sets
// lastError() (dos_error.h).
#pragma once

namespace platform {

// Moves a file within one drive (file system). Never replaces: an existing destination, under any
// spelling, fails with 5. A missing source or destination directory gives 2; two drives (file
// systems) give 17, even when the destination exists.
bool renameFile(const char* source, const char* destination);

// Deletes a file.
bool removeFile(const char* path);

// Forgets every directory listing this process has cached (tests that change the disk behind the
// program's back call it).
void forgetCachedDirectories();

}  // namespace platform
