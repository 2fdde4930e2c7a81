// The DOS file services that are not streams. Paths are DOS text, tried as typed first; on a POSIX
// host a component that does not exist under that spelling is looked up case-insensitively. Each
// call returns true on success and, on failure, sets lastError() (dos_error.h).
#pragma once

namespace platform {

// Moves a regular file within one drive (file system). Never replaces: an existing destination,
// under any spelling, fails with 5. Anything but a regular file as the source (a directory, a
// device, a FIFO, a socket, a symbolic link) fails with kNotRegularFile before anything is
// touched. A missing source or destination directory gives 2; two drives (file systems) give 17,
// even when the destination exists.
bool renameFile(const char* source, const char* destination);

// Sets `exists` to whether something exists at `path` under any spelling of its last component.
bool fileExists(const char* path, bool& exists);

// Checks that `path` names a directory this process may create files in: 2 when it is missing,
// kNotADirectory when it is something else, kReadOnlyFileSystem or 5 when it may not be written.
bool checkOutputDirectory(const char* path);

// Forgets every directory this process holds or has read (tests that change the disk behind the
// program's back call it).
void forgetCachedDirectories();

}  // namespace platform
