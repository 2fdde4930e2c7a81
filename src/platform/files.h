// The DOS file services that are not streams. Paths are DOS text; on a POSIX host every component
// is looked up case-insensitively. Each call returns true on success and, on failure, sets
// lastError() (dos_error.h).
#pragma once

#include <cstddef>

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

// Sets `same` to whether the two paths name one file (the same device and inode), as a bind
// mount, a hard link or a symbolic link can make of two different paths. A path that names
// nothing is no file, so `same` is then false and the call succeeds.
bool sameFile(const char* a, const char* b, bool& same);

// Host paths can be longer than the DOS paths the program handles: room for the longest one the
// host takes.
constexpr std::size_t kMaxHostPath = 4096;

// The host path of a copy's temporary file (BinaryStream::openForWritingNew): in its
// destination's directory, under a hidden name with a random suffix, such as
// ".00AB0001.PKT.k3Xz9a", that no packet processor takes for a packet.
struct TemporaryName {
  char hostPath[kMaxHostPath] = {};
};

// Gives the temporary file the name `destination` in one step, replacing an existing destination
// under the spelling it has, so that no second spelling appears beside it. On failure the
// temporary file and the destination stay as they were.
bool replaceWithTemporary(const TemporaryName& temporary, const char* destination);

// Deletes a temporary file that is not to be delivered.
bool removeTemporary(const TemporaryName& temporary);

// Makes the entries of the directory that holds `path` durable (the last component need not
// exist), so that a rename there survives a power cut.
bool syncDirectoryOf(const char* path);

}  // namespace platform
