#include "platform/win32/file_identity.h"

#include <cstdint>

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

bool readFacts(HANDLE file, bool withChangeTime, FileFacts& facts, DWORD& error) {
  facts = FileFacts{};
  FileIdentity& identity = facts.identity;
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
  identity.device = information.dwVolumeSerialNumber;
  identity.index =
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  identity.size =
      (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  const FILETIME& written = information.ftLastWriteTime;
  identity.modified.whole = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime);
  facts.attributes = information.dwFileAttributes;
  constexpr DWORD kNotAFile =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  facts.regular = (facts.attributes & kNotAFile) == 0;
  if (withChangeTime) {
    FILE_BASIC_INFO basic{};
    if (sys::basicInformation(file, basic)) {
      identity.hasChangeTime = true;
      identity.changed.whole = basic.ChangeTime.QuadPart;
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

bool namesNothing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace platform
