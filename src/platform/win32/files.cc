// The DOS file services on Windows. Drives, backslashes and case-insensitive names are the file
// system's own, so paths go to the host as they are, only widened from code page 437.
#include <windows.h>

#include "platform/dos_error.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/win32/host_text.h"

namespace platform {
namespace {

bool fail(int hostError) {
  setLastHostError(hostError);
  return false;
}

// Where a file lives: its volume and its number there.
struct FileIdentity {
  DWORD volume = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
};

// Identifies what `path` names without opening its contents: a directory as well as a file.
// With `followLinks` false a symbolic link is identified itself, not what it points to. False
// with the host error in `error` when that cannot be done.
bool identify(const WidePath& path, bool followLinks, FileIdentity& identity, DWORD& error) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const HANDLE file =
      CreateFileW(path.text, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  const BOOL found = GetFileInformationByHandle(file, &information);
  error = found ? ERROR_SUCCESS : GetLastError();
  CloseHandle(file);
  if (!found) return false;
  identity = FileIdentity{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                          information.nFileIndexLow};
  return true;
}

// True when both paths name something, on two different volumes. The destination of a refused
// rename exists, so its own volume is the one the rename would have written to.
bool onDifferentVolumes(const WidePath& source, const WidePath& destination) {
  FileIdentity first;
  FileIdentity second;
  DWORD error = ERROR_SUCCESS;
  return identify(source, false, first, error) && identify(destination, false, second, error) &&
         first.volume != second.volume;
}

bool isMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

bool renameFile(const char* source, const char* destination) {
  if (const int injected = faults::check(FaultPoint::rename)) return fail(injected);
  WidePath wideSource;
  WidePath wideDestination;
  if (!toWidePath(source, wideSource) || !toWidePath(destination, wideDestination)) return false;
  // Neither MOVEFILE_COPY_ALLOWED nor MOVEFILE_REPLACE_EXISTING: a rename within one volume that
  // never replaces; another volume fails with ERROR_NOT_SAME_DEVICE.
  if (MoveFileExW(wideSource.text, wideDestination.text, 0)) return true;
  const DWORD error = GetLastError();
  // Some file systems refuse the existing name before they look at the volumes; another drive must
  // still come back as 17, so that the copy that follows replaces the file there.
  if ((error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) &&
      onDifferentVolumes(wideSource, wideDestination)) {
    setLastError(kNotSameDevice);
    return false;
  }
  return fail(static_cast<int>(error));
}

bool removeFile(const char* path) {
  if (const int injected = faults::check(FaultPoint::remove)) return fail(injected);
  WidePath widePath;
  if (!toWidePath(path, widePath)) return false;
  if (!DeleteFileW(widePath.text)) return fail(lastHostError());
  return true;
}

// The file system looks names up itself; nothing is cached.
void forgetCachedDirectories() {}

bool sameFile(const char* a, const char* b, bool& same) {
  same = false;
  if (const int injected = faults::check(FaultPoint::identify)) return fail(injected);
  WidePath wideA;
  WidePath wideB;
  if (!toWidePath(a, wideA) || !toWidePath(b, wideB)) return false;
  FileIdentity first;
  FileIdentity second;
  DWORD error = ERROR_SUCCESS;
  // A path that names nothing is no file: that is an answer, not a failure.
  if (!identify(wideA, true, first, error))
    return isMissing(error) || fail(static_cast<int>(error));
  if (!identify(wideB, true, second, error))
    return isMissing(error) || fail(static_cast<int>(error));
  same = first.volume == second.volume && first.indexHigh == second.indexHigh &&
         first.indexLow == second.indexLow;
  return true;
}

bool replaceWithTemporary(const TemporaryName& temporary, const char* destination) {
  if (const int injected = faults::check(FaultPoint::rename)) return fail(injected);
  WidePath wideTemporary;
  WidePath wideDestination;
  if (!toWidePath(temporary.hostPath, wideTemporary) || !toWidePath(destination, wideDestination)) {
    return false;
  }
  // One step: the name holds the old file or the whole new one. Write-through returns only once
  // the new entry is on the disk.
  if (!MoveFileExW(wideTemporary.text, wideDestination.text,
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(lastHostError());
  }
  return true;
}

bool removeTemporary(const TemporaryName& temporary) {
  if (const int injected = faults::check(FaultPoint::remove)) return fail(injected);
  WidePath widePath;
  if (!toWidePath(temporary.hostPath, widePath)) return false;
  if (!DeleteFileW(widePath.text)) return fail(lastHostError());
  return true;
}

// Windows has no call that makes a directory's entries durable: the replacing rename before this
// one wrote through (MOVEFILE_WRITE_THROUGH), which is what makes the new entry survive a power
// cut. What is left is to fail where the directory is not there, as opening it does on POSIX.
bool syncDirectoryOf(const char* path) {
  if (const int injected = faults::check(FaultPoint::syncDirectory)) return fail(injected);
  WidePath directory;
  if (!toWidePath(path, directory)) return false;
  wchar_t* text = directory.text;
  const bool drive = text[0] != L'\0' && text[1] == L':';
  wchar_t* lastSeparator = nullptr;
  for (wchar_t* c = text; *c != L'\0'; ++c) {
    if (*c == L'\\' || *c == L'/') lastSeparator = c;
  }
  if (lastSeparator == nullptr) {
    // "C:NAME" lies in the current directory of drive C, a bare name in the working directory.
    if (drive) {
      text[2] = L'\0';
    } else {
      text[0] = L'.';
      text[1] = L'\0';
    }
  } else {
    // A root keeps its backslash: "\" or "C:\".
    const bool root = lastSeparator == text || (drive && lastSeparator == text + 2);
    lastSeparator[root ? 1 : 0] = L'\0';
  }
  const DWORD attributes = GetFileAttributesW(text);
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail(lastHostError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return fail(ERROR_DIRECTORY);
  return true;
}

}  // namespace platform
