#include "platform/win32/host_calls.h"

#include <bcrypt.h>

#include "platform/faults.h"

namespace platform {
namespace sys {
namespace {

// True when the switch fails this call; GetLastError() then gives the injected error.
bool injected(FaultPoint point) {
  if (const int error = faults::check(point)) {
    SetLastError(static_cast<DWORD>(error));
    return true;
  }
  return false;
}

}  // namespace

HANDLE createFile(const wchar_t* path, DWORD access, DWORD share, DWORD creation, DWORD flags) {
  if (injected(FaultPoint::open)) return INVALID_HANDLE_VALUE;
  return CreateFileW(path, access, share, nullptr, creation, flags, nullptr);
}

BOOL readFile(HANDLE file, void* into, DWORD size, DWORD& count) {
  count = 0;
  if (injected(FaultPoint::read)) return FALSE;
  return ReadFile(file, into, size, &count, nullptr);
}

BOOL writeFile(HANDLE file, const void* bytes, DWORD size, DWORD& count) {
  count = 0;
  if (injected(FaultPoint::write)) return FALSE;
  return WriteFile(file, bytes, size, &count, nullptr);
}

BOOL flushFileBuffers(HANDLE file) {
  if (injected(FaultPoint::sync)) return FALSE;
  return FlushFileBuffers(file);
}

BOOL closeHandle(HANDLE file) {
  if (injected(FaultPoint::close)) {
    const DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return FALSE;
  }
  return CloseHandle(file);
}

BOOL moveFile(const wchar_t* from, const wchar_t* to, DWORD flags) {
  if (injected(FaultPoint::rename)) return FALSE;
  return MoveFileExW(from, to, flags);
}

BOOL deleteFile(const wchar_t* path) {
  if (injected(FaultPoint::unlink)) return FALSE;
  return DeleteFileW(path);
}

BOOL deleteOnClose(HANDLE file) {
  if (injected(FaultPoint::unlink)) return FALSE;
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

BOOL fileType(HANDLE file, DWORD& type) {
  type = FILE_TYPE_UNKNOWN;
  if (injected(FaultPoint::stat)) return FALSE;
  // FILE_TYPE_UNKNOWN is an answer as well as the sign of a failure; only the error tells them
  // apart.
  SetLastError(NO_ERROR);
  type = GetFileType(file);
  return type != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

BOOL fileInformation(HANDLE file, BY_HANDLE_FILE_INFORMATION& information) {
  information = BY_HANDLE_FILE_INFORMATION{};
  if (injected(FaultPoint::stat)) return FALSE;
  return GetFileInformationByHandle(file, &information);
}

BOOL basicInformation(HANDLE file, FILE_BASIC_INFO& information) {
  information = FILE_BASIC_INFO{};
  if (injected(FaultPoint::stat)) return FALSE;
  return GetFileInformationByHandleEx(file, FileBasicInfo, &information, sizeof information);
}

DWORD fileAttributes(const wchar_t* path) {
  if (injected(FaultPoint::stat)) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(path);
}

DWORD currentDirectory(DWORD size, wchar_t* text) {
  if (injected(FaultPoint::workingDirectory)) return 0;
  return GetCurrentDirectoryW(size, text);
}

BOOL randomBytes(unsigned char* buffer, ULONG size) {
  if (injected(FaultPoint::random)) return FALSE;
  if (BCryptGenRandom(nullptr, buffer, size, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  return TRUE;
}

BOOL writeConsole(HANDLE console, const char* text, DWORD length, DWORD& written) {
  written = 0;
  if (injected(FaultPoint::consoleWrite)) return FALSE;
  return WriteConsoleA(console, text, length, &written, nullptr);
}

BOOL writeConsoleWide(HANDLE console, const wchar_t* text, DWORD length, DWORD& written) {
  written = 0;
  if (injected(FaultPoint::consoleWrite)) return FALSE;
  return WriteConsoleW(console, text, length, &written, nullptr);
}

BOOL writeStandardError(HANDLE file, const void* bytes, DWORD size, DWORD& written) {
  written = 0;
  if (injected(FaultPoint::consoleWrite)) return FALSE;
  return WriteFile(file, bytes, size, &written, nullptr);
}

BOOL setTextAttribute(HANDLE console, WORD attribute) {
  if (injected(FaultPoint::consoleWrite)) return FALSE;
  return SetConsoleTextAttribute(console, attribute);
}

BOOL setCursorPosition(HANDLE console, COORD position) {
  if (injected(FaultPoint::consoleWrite)) return FALSE;
  return SetConsoleCursorPosition(console, position);
}

BOOL fillCharacters(HANDLE console, wchar_t character, DWORD cells, COORD from) {
  if (injected(FaultPoint::consoleWrite)) return FALSE;
  DWORD filled = 0;
  return FillConsoleOutputCharacterW(console, character, cells, from, &filled);
}

BOOL fillAttributes(HANDLE console, WORD attribute, DWORD cells, COORD from) {
  if (injected(FaultPoint::consoleWrite)) return FALSE;
  DWORD filled = 0;
  return FillConsoleOutputAttribute(console, attribute, cells, from, &filled);
}

BOOL setConsoleMode(HANDLE console, DWORD mode) {
  if (injected(FaultPoint::consoleWrite)) return FALSE;
  return SetConsoleMode(console, mode);
}

BOOL setOutputCodePage(UINT codePage) {
  if (injected(FaultPoint::consoleWrite)) return FALSE;
  return SetConsoleOutputCP(codePage);
}

}  // namespace sys
}  // namespace platform
