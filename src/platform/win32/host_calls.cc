#include "platform/win32/host_calls.h"

#include <bcrypt.h>

#include "platform/faults.h"

namespace platform {
namespace sys {
namespace {

// Makes the call unless the switch fails it, in which case the call answers `refused` with the
// injected error in GetLastError(), as the host call itself fails.
template <typename Result, typename Call>
Result guarded(FaultPoint point, Result refused, Call call) {
  if (const int error = faults::check(point)) {
    SetLastError(static_cast<DWORD>(error));
    return refused;
  }
  return call();
}

}  // namespace

HANDLE createFile(const wchar_t* path, DWORD access, DWORD share, DWORD creation, DWORD flags) {
  return guarded(FaultPoint::open, INVALID_HANDLE_VALUE, [&] {
    return CreateFileW(path, access, share, nullptr, creation, flags, nullptr);
  });
}

BOOL readFile(HANDLE file, void* into, DWORD size, DWORD& count) {
  count = 0;
  return guarded(FaultPoint::read, FALSE,
                 [&] { return ReadFile(file, into, size, &count, nullptr); });
}

BOOL writeFile(HANDLE file, const void* bytes, DWORD size, DWORD& count) {
  count = 0;
  return guarded(FaultPoint::write, FALSE,
                 [&] { return WriteFile(file, bytes, size, &count, nullptr); });
}

BOOL flushFileBuffers(HANDLE file) {
  return guarded(FaultPoint::sync, FALSE, [&] { return FlushFileBuffers(file); });
}

BOOL closeHandle(HANDLE file) {
  if (const int error = faults::check(FaultPoint::close)) {
    CloseHandle(file);  // a refused close still ends the handle, as a real one does
    SetLastError(static_cast<DWORD>(error));
    return FALSE;
  }
  return CloseHandle(file);
}

BOOL moveFile(const wchar_t* from, const wchar_t* to, DWORD flags) {
  return guarded(FaultPoint::rename, FALSE, [&] { return MoveFileExW(from, to, flags); });
}

BOOL deleteFile(const wchar_t* path) {
  return guarded(FaultPoint::unlink, FALSE, [&] { return DeleteFileW(path); });
}

BOOL deleteOnClose(HANDLE file) {
  return guarded(FaultPoint::unlink, FALSE, [&] {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
  });
}

BOOL fileType(HANDLE file, DWORD& type) {
  type = FILE_TYPE_UNKNOWN;
  return guarded(FaultPoint::stat, FALSE, [&] {
    // FILE_TYPE_UNKNOWN is an answer as well as the sign of a failure; only the error tells them
    // apart.
    SetLastError(NO_ERROR);
    type = GetFileType(file);
    return type != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR ? TRUE : FALSE;
  });
}

BOOL fileInformation(HANDLE file, BY_HANDLE_FILE_INFORMATION& information) {
  information = BY_HANDLE_FILE_INFORMATION{};
  return guarded(FaultPoint::stat, FALSE,
                 [&] { return GetFileInformationByHandle(file, &information); });
}

BOOL basicInformation(HANDLE file, FILE_BASIC_INFO& information) {
  information = FILE_BASIC_INFO{};
  return guarded(FaultPoint::stat, FALSE, [&] {
    return GetFileInformationByHandleEx(file, FileBasicInfo, &information, sizeof information);
  });
}

DWORD fileAttributes(const wchar_t* path) {
  return guarded(FaultPoint::stat, INVALID_FILE_ATTRIBUTES,
                 [&] { return GetFileAttributesW(path); });
}

DWORD currentDirectory(DWORD size, wchar_t* text) {
  return guarded(FaultPoint::workingDirectory, DWORD{0},
                 [&] { return GetCurrentDirectoryW(size, text); });
}

BOOL randomBytes(unsigned char* buffer, ULONG size) {
  return guarded(FaultPoint::random, FALSE, [&] {
    if (BCryptGenRandom(nullptr, buffer, size, BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0) return TRUE;
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  });
}

BOOL writeConsole(HANDLE console, const char* text, DWORD length, DWORD& written) {
  written = 0;
  return guarded(FaultPoint::consoleWrite, FALSE,
                 [&] { return WriteConsoleA(console, text, length, &written, nullptr); });
}

BOOL writeConsoleWide(HANDLE console, const wchar_t* text, DWORD length, DWORD& written) {
  written = 0;
  return guarded(FaultPoint::consoleWrite, FALSE,
                 [&] { return WriteConsoleW(console, text, length, &written, nullptr); });
}

BOOL writeStandardError(HANDLE file, const void* bytes, DWORD size, DWORD& written) {
  written = 0;
  return guarded(FaultPoint::consoleWrite, FALSE,
                 [&] { return WriteFile(file, bytes, size, &written, nullptr); });
}

BOOL setTextAttribute(HANDLE console, WORD attribute) {
  return guarded(FaultPoint::consoleWrite, FALSE,
                 [&] { return SetConsoleTextAttribute(console, attribute); });
}

BOOL setCursorPosition(HANDLE console, COORD position) {
  return guarded(FaultPoint::consoleWrite, FALSE,
                 [&] { return SetConsoleCursorPosition(console, position); });
}

BOOL fillCharacters(HANDLE console, wchar_t character, DWORD cells, COORD from) {
  DWORD filled = 0;
  return guarded(FaultPoint::consoleWrite, FALSE, [&] {
    return FillConsoleOutputCharacterW(console, character, cells, from, &filled);
  });
}

BOOL fillAttributes(HANDLE console, WORD attribute, DWORD cells, COORD from) {
  DWORD filled = 0;
  return guarded(FaultPoint::consoleWrite, FALSE, [&] {
    return FillConsoleOutputAttribute(console, attribute, cells, from, &filled);
  });
}

BOOL setConsoleMode(HANDLE console, DWORD mode) {
  return guarded(FaultPoint::consoleWrite, FALSE, [&] { return SetConsoleMode(console, mode); });
}

BOOL setOutputCodePage(UINT codePage) {
  return guarded(FaultPoint::consoleWrite, FALSE, [&] { return SetConsoleOutputCP(codePage); });
}

HANDLE createLog(const wchar_t* path) {
  return guarded(FaultPoint::log, INVALID_HANDLE_VALUE, [&] {
    return CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  });
}

BOOL appendLog(HANDLE file, const void* bytes, DWORD size, DWORD& written) {
  written = 0;
  return guarded(FaultPoint::log, FALSE,
                 [&] { return WriteFile(file, bytes, size, &written, nullptr); });
}

}  // namespace sys
}  // namespace platform
