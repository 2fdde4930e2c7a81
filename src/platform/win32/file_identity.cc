#include "platform/win32/file_identity.h"

#include "platform/win32/host_calls.h"

namespace platform {

HANDLE openToExamine(const wchar_t* path, DWORD access) {
  // Backup semantics open a directory, so that it can be told from a file rather than refused
  // with "access denied"; they grant nothing more unless the process enabled its backup privilege,
  // which this program never does.
  return sys::createFile(path, FILE_READ_ATTRIBUTES | access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
}

bool readIdentity(HANDLE file, bool withChangeTime, FileIdentity& identity, bool& regular,
                  DWORD& error) {
  regular = false;
  identity = FileIdentity{};
  DWORD type = FILE_TYPE_UNKNOWN;
  if (!sys::fileType(file, type)) {
    error = GetLastError();
    return false;
  }
  // A device, a console or a pipe: what it is is all there is to tell (Windows keeps no file
  // information for them).
  if (type != FILE_TYPE_DISK) return true;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!sys::fileInformation(file, information)) {
    error = GetLastError();
    return false;
  }
  identity.volume = information.dwVolumeSerialNumber;
  identity.indexHigh = information.nFileIndexHigh;
  identity.indexLow = information.nFileIndexLow;
  identity.size =
      (static_cast<ULONGLONG>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  identity.attributes = information.dwFileAttributes;
  identity.lastWrite = information.ftLastWriteTime;
  constexpr DWORD kNotAFile =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  regular = (identity.attributes & kNotAFile) == 0;
  if (withChangeTime) {
    FILE_BASIC_INFO basic{};
    if (sys::basicInformation(file, basic)) {
      identity.hasChangeTime = true;
      identity.changeTime = basic.ChangeTime.QuadPart;
    } else {
      // Some file systems (network shares of older servers) keep no change time: the other parts
      // of the identity then do without it. Any other refusal is a failure.
      error = GetLastError();
      if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED &&
          error != ERROR_INVALID_FUNCTION) {
        return false;
      }
    }
  }
  return true;
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

bool unchanged(const FileIdentity& then, const FileIdentity& now) {
  return sameFile(then, now) && then.size == now.size &&
         CompareFileTime(&then.lastWrite, &now.lastWrite) == 0 &&
         then.hasChangeTime == now.hasChangeTime && then.changeTime == now.changeTime;
}

bool namesNothing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace platform
