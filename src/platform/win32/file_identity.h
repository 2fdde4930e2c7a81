// What a Windows path names, told from a handle: only regular files on a disk are packets, and a
// packet is known again (file_naming.h) by its volume's serial number, its file index there, its
// size and its times.
#pragma once

#include "platform_internal.h"  // on the include path of the platform and its tests only

#include <windows.h>

#include "platform/file_naming.h"

namespace platform {

struct FileFacts {
  FileIdentity identity;
  // A regular file on a disk: neither a directory nor a reparse point nor a device, console or
  // pipe.
  bool regular = false;
  DWORD attributes = 0;
};

// Opens `path` to look at it, never following a reparse point (a symbolic link or a junction) in
// its last component and opening a directory as well as a file: FILE_READ_ATTRIBUTES and `access`,
// shared with every other opener. INVALID_HANDLE_VALUE with the host error set on failure.
HANDLE openToExamine(const wchar_t* path, DWORD access);

// Reads what the open `file` is; with `withChangeTime`, its change time as well where the file
// system gives one. False with the host error in `error` when the host could not tell.
bool readFacts(HANDLE file, bool withChangeTime, FileFacts& facts, DWORD& error);

// True for the host errors that say a path names nothing.
bool namesNothing(DWORD error);

}  // namespace platform
