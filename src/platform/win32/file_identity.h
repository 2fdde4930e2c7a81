// What a Windows path names, told from a handle: only regular files on a disk are packets, and a
// packet is known again by its volume, its file index, its size and its times.
#pragma once

#include <windows.h>

namespace platform {

struct FileIdentity {
  DWORD volume = 0;  // the volume's serial number
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
  ULONGLONG size = 0;
  DWORD attributes = 0;
  FILETIME lastWrite{};
  // The change time (any change of data or attributes), where the file system keeps one.
  bool hasChangeTime = false;
  LONGLONG changeTime = 0;
};

// Opens `path` to look at it, never following a reparse point (a symbolic link or a junction) in
// its last component and opening a directory as well as a file: FILE_READ_ATTRIBUTES and `access`,
// shared with every other opener. INVALID_HANDLE_VALUE with the host error set on failure.
HANDLE openToExamine(const wchar_t* path, DWORD access);

// Reads the identity of the open `file`; with `withChangeTime`, its change time as well where the
// file system gives one. Sets `regular` to whether it is a regular file on a disk: neither a
// directory nor a reparse point nor a device, console or pipe. False with the host error in
// `error` when the host could not tell.
bool readIdentity(HANDLE file, bool withChangeTime, FileIdentity& identity, bool& regular,
                  DWORD& error);

// One file: the same volume and the same index there.
bool sameFile(const FileIdentity& a, const FileIdentity& b);

// The same file, neither written nor resized nor otherwise changed between the two readings.
bool unchanged(const FileIdentity& then, const FileIdentity& now);

// True for the host errors that say a path names nothing.
bool namesNothing(DWORD error);

}  // namespace platform
