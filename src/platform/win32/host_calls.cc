/*
 * Wraps Win32 calls so that a test can make one fail on purpose and a recorder can see how it
 * ended. A wrapper describes its call in a HostCall, asks injected() whether to fail it, makes the
 * real call, and passes the outcome through report() or reported(). The state they share is the
 * thread's last error: it must reach the caller as the call left it, so nothing that could change
 * it may come between the host call and the report. An injected failure returns before the report
 * and leaves the host untouched, except in closeHandle.
 */
#include "platform/win32/host_calls.h"

#include <bcrypt.h>

#include <cstdint>

#include "platform/faults.h"
#include "platform/win32/host_text.h"

namespace platform {
namespace sys {
namespace {

// Signed, so INVALID_HANDLE_VALUE comes out as -1, the same number that marks a failed call or a
// call without a file.
long long valueOf(HANDLE handle) {
  return static_cast<long long>(reinterpret_cast<std::intptr_t>(handle));
}

// A wide path as the recorder reads it: the program's UTF-8 on the stack, or null where it does
// not fit (no path this program makes comes near that).
class NarrowName {
 public:
  // A failed conversion and an empty path both end as an empty string, which get() turns into
  // null. The object must outlive the HostCall that holds its pointer, so the wrappers declare it
  // first.
  explicit NarrowName(const wchar_t* path) {
    if (!encodeProgramText(path, text_, sizeof text_)) text_[0] = '\0';
  }
  const char* get() const { return text_[0] == '\0' ? nullptr : text_; }

 private:
  // One UTF-16 unit takes at most 3 bytes of UTF-8 (a surrogate pair takes 4 for its two units),
  // so 260 units need at most 780 bytes, and one more ends the string.
  char text_[3 * MAX_PATH + 1];
};

// True when the switch fails this call; GetLastError() then holds the injected error, as after a
// failed host call.
bool injected(HostCall& call) {
  // Zero from the switch means that the call goes ahead; any other value is the Win32 error to
  // fail with.
  if (const int error = faults::check(call)) {
    SetLastError(static_cast<DWORD>(error));
    return true;
  }
  return false;
}

// Hands the call's answer to the recorder as `result` (negative for a failure), keeping
// GetLastError() as the call left it.
void report(HostCall& call, long long result) {
  // Read before the recorder runs, since its own work may change the last error. After a success
  // this can be a leftover from an earlier call, so the sign of the result is what tells the two
  // apart.
  const DWORD error = GetLastError();
  faults::done(call, result, static_cast<int>(error));
  SetLastError(error);
}

// A call that answers TRUE or FALSE, recorded as 0 or -1.
BOOL reported(HostCall& call, BOOL result) {
  report(call, result ? 0 : -1);
  return result;
}

}  // namespace

HANDLE createFile(const wchar_t* path, DWORD access, DWORD share, DWORD creation, DWORD flags) {
  const NarrowName name(path);
  HostCall call{FaultPoint::open, "CreateFileW", -1, name.get()};
  if (injected(call)) return INVALID_HANDLE_VALUE;
  const HANDLE handle = CreateFileW(path, access, share, nullptr, creation, flags, nullptr);
  report(call, handle == INVALID_HANDLE_VALUE ? -1 : valueOf(handle));
  return handle;
}

BOOL readFile(HANDLE file, void* into, DWORD size, DWORD& count) {
  // Cleared before the switch is asked, so that an injected failure leaves a defined count too.
  count = 0;
  HostCall call{FaultPoint::read, "ReadFile", valueOf(file)};
  if (injected(call)) return FALSE;
  const BOOL result = ReadFile(file, into, size, &count, nullptr);
  // End of file is a success with a count of 0, recorded as 0 and not as -1.
  report(call, result ? static_cast<long long>(count) : -1);
  return result;
}

namespace {

// One WriteFile, reported as `call`.
BOOL writeOnce(HostCall& call, HANDLE file, const void* bytes, DWORD size, DWORD& count) {
  count = 0;
  if (injected(call)) return FALSE;
  const BOOL result = WriteFile(file, bytes, size, &count, nullptr);
  report(call, result ? static_cast<long long>(count) : -1);
  return result;
}

}  // namespace

BOOL writeFile(HANDLE file, const void* bytes, DWORD size, DWORD& count) {
  HostCall call{FaultPoint::write, "WriteFile", valueOf(file)};
  return writeOnce(call, file, bytes, size, count);
}

BOOL flushFileBuffers(HANDLE file) {
  HostCall call{FaultPoint::sync, "FlushFileBuffers", valueOf(file)};
  if (injected(call)) return FALSE;
  return reported(call, FlushFileBuffers(file));
}

BOOL closeHandle(HANDLE file) {
  HostCall call{FaultPoint::close, "CloseHandle", valueOf(file)};
  if (injected(call)) {
    // The real close may overwrite the injected error, so that is saved and put back. After FALSE
    // the caller must not close the handle again, as its value may already belong to another
    // object.
    const DWORD error = GetLastError();
    CloseHandle(file);  // a refused close still ends the handle, as a real one does
    SetLastError(error);
    return FALSE;
  }
  return reported(call, CloseHandle(file));
}

BOOL moveFile(const wchar_t* from, const wchar_t* to, DWORD flags) {
  const NarrowName fromName(from);
  const NarrowName toName(to);
  HostCall call{FaultPoint::rename, "MoveFileExW", -1, fromName.get(), -1, toName.get()};
  if (injected(call)) return FALSE;
  return reported(call, MoveFileExW(from, to, flags));
}

BOOL deleteFile(const wchar_t* path) {
  const NarrowName name(path);
  HostCall call{FaultPoint::unlink, "DeleteFileW", -1, name.get()};
  if (injected(call)) return FALSE;
  return reported(call, DeleteFileW(path));
}

BOOL deleteOnClose(HANDLE file) {
  HostCall call{FaultPoint::unlink, "SetFileInformationByHandle", valueOf(file)};
  if (injected(call)) return FALSE;
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return reported(call, SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                                   sizeof disposition));
}

BOOL setAttributes(HANDLE file, DWORD attributes) {
  HostCall call{FaultPoint::write, "SetFileInformationByHandle", valueOf(file)};
  if (injected(call)) return FALSE;
  // Zero times leave the file's times as they are.
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes;
  return reported(call,
                  SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic));
}

BOOL fileType(HANDLE file, DWORD& type) {
  type = FILE_TYPE_UNKNOWN;
  HostCall call{FaultPoint::stat, "GetFileType", valueOf(file)};
  if (injected(call)) return FALSE;
  // FILE_TYPE_UNKNOWN is an answer as well as the sign of a failure; only the error tells them
  // apart.
  SetLastError(NO_ERROR);
  type = GetFileType(file);
  // Unknown with NO_ERROR gives TRUE; unknown with ERROR_INVALID_HANDLE gives FALSE.
  return reported(call, type != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR ? TRUE : FALSE);
}

BOOL fileInformation(HANDLE file, BY_HANDLE_FILE_INFORMATION& information) {
  information = BY_HANDLE_FILE_INFORMATION{};
  HostCall call{FaultPoint::stat, "GetFileInformationByHandle", valueOf(file)};
  if (injected(call)) return FALSE;
  return reported(call, GetFileInformationByHandle(file, &information));
}

BOOL basicInformation(HANDLE file, FILE_BASIC_INFO& information) {
  information = FILE_BASIC_INFO{};
  HostCall call{FaultPoint::stat, "GetFileInformationByHandleEx", valueOf(file)};
  if (injected(call)) return FALSE;
  return reported(call, GetFileInformationByHandleEx(file, FileBasicInfo, &information,
                                                     sizeof information));
}

DWORD fileAttributes(const wchar_t* path) {
  const NarrowName name(path);
  HostCall call{FaultPoint::stat, "GetFileAttributesW", -1, name.get()};
  if (injected(call)) return INVALID_FILE_ATTRIBUTES;
  const DWORD attributes = GetFileAttributesW(path);
  // INVALID_FILE_ATTRIBUTES is 0xFFFFFFFF and would widen to 4294967295, a positive number, so it
  // is turned into -1 by hand. A plain directory, 0x10, is recorded as 16.
  report(call, attributes == INVALID_FILE_ATTRIBUTES ? -1 : static_cast<long long>(attributes));
  return attributes;
}

DWORD currentDirectory(DWORD size, wchar_t* text) {
  HostCall call{FaultPoint::workingDirectory, "GetCurrentDirectoryW"};
  if (injected(call)) return 0;
  // A buffer that is too small is no failure here: for C:\TEMP a size of 8 returns 7, but a size
  // of 4 returns 8, the room needed with the terminator. The caller must check that the result is
  // below `size`.
  const DWORD length = GetCurrentDirectoryW(size, text);
  report(call, length == 0 ? -1 : static_cast<long long>(length));
  return length;
}

BOOL randomBytes(unsigned char* buffer, ULONG size) {
  HostCall call{FaultPoint::random, "BCryptGenRandom"};
  if (injected(call)) return FALSE;
  // The answer is an NTSTATUS, negative on failure, and does not come through the last error; so
  // an error is set below before reported() reads it.
  if (BCryptGenRandom(nullptr, buffer, size, BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0) {
    return reported(call, TRUE);
  }
  SetLastError(ERROR_GEN_FAILURE);
  return reported(call, FALSE);
}

BOOL writeConsole(HANDLE console, const char* text, DWORD length, DWORD& written) {
  written = 0;
  HostCall call{FaultPoint::consoleWrite, "WriteConsoleA", valueOf(console)};
  if (injected(call)) return FALSE;
  const BOOL result = WriteConsoleA(console, text, length, &written, nullptr);
  report(call, result ? static_cast<long long>(written) : -1);
  return result;
}

BOOL writeConsoleWide(HANDLE console, const wchar_t* text, DWORD length, DWORD& written) {
  written = 0;
  HostCall call{FaultPoint::consoleWrite, "WriteConsoleW", valueOf(console)};
  if (injected(call)) return FALSE;
  const BOOL result = WriteConsoleW(console, text, length, &written, nullptr);
  report(call, result ? static_cast<long long>(written) : -1);
  return result;
}

// Makes the same host call as writeFile, but under the console's fault point, so failing file
// writes leaves these messages alone.
BOOL writeStandardError(HANDLE file, const void* bytes, DWORD size, DWORD& written) {
  written = 0;
  HostCall call{FaultPoint::consoleWrite, "WriteFile", valueOf(file)};
  if (injected(call)) return FALSE;
  const BOOL result = WriteFile(file, bytes, size, &written, nullptr);
  report(call, result ? static_cast<long long>(written) : -1);
  return result;
}

BOOL setTextAttribute(HANDLE console, WORD attribute) {
  HostCall call{FaultPoint::consoleWrite, "SetConsoleTextAttribute", valueOf(console)};
  if (injected(call)) return FALSE;
  return reported(call, SetConsoleTextAttribute(console, attribute));
}

BOOL setCursorPosition(HANDLE console, COORD position) {
  HostCall call{FaultPoint::consoleWrite, "SetConsoleCursorPosition", valueOf(console)};
  if (injected(call)) return FALSE;
  return reported(call, SetConsoleCursorPosition(console, position));
}

// `from` is a cell of the screen buffer, and the fill runs on into the following rows. It stops at
// the buffer's end and still succeeds; `filled` is dropped, so the caller does not learn of a
// shorter fill.
BOOL fillCharacters(HANDLE console, wchar_t character, DWORD cells, COORD from) {
  DWORD filled = 0;
  HostCall call{FaultPoint::consoleWrite, "FillConsoleOutputCharacterW", valueOf(console)};
  if (injected(call)) return FALSE;
  return reported(call, FillConsoleOutputCharacterW(console, character, cells, from, &filled));
}

BOOL fillAttributes(HANDLE console, WORD attribute, DWORD cells, COORD from) {
  DWORD filled = 0;
  HostCall call{FaultPoint::consoleWrite, "FillConsoleOutputAttribute", valueOf(console)};
  if (injected(call)) return FALSE;
  return reported(call, FillConsoleOutputAttribute(console, attribute, cells, from, &filled));
}

// Replaces the whole mode, so the caller must include the bits it wants to keep.
BOOL setConsoleMode(HANDLE console, DWORD mode) {
  HostCall call{FaultPoint::consoleWrite, "SetConsoleMode", valueOf(console)};
  if (injected(call)) return FALSE;
  return reported(call, SetConsoleMode(console, mode));
}

// Takes no handle, because the code page belongs to the console and so affects the other processes
// attached to it.
BOOL setOutputCodePage(UINT codePage) {
  HostCall call{FaultPoint::consoleWrite, "SetConsoleOutputCP"};
  if (injected(call)) return FALSE;
  return reported(call, SetConsoleOutputCP(codePage));
}

HANDLE createLog(const wchar_t* path) {
  const NarrowName name(path);
  HostCall call{FaultPoint::log, "CreateFileW", -1, name.get()};
  if (injected(call)) return INVALID_HANDLE_VALUE;
  // Append access without FILE_WRITE_DATA puts each write at the current end of the file, even
  // with several writers. OPEN_ALWAYS keeps earlier content and, when the file was there, succeeds
  // with ERROR_ALREADY_EXISTS set; the handle alone tells success. Without FILE_SHARE_DELETE,
  // others cannot delete or rename the log while it is open.
  const HANDLE handle = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  report(call, handle == INVALID_HANDLE_VALUE ? -1 : valueOf(handle));
  return handle;
}

BOOL appendLog(HANDLE file, const void* bytes, DWORD size, DWORD& written) {
  HostCall call{FaultPoint::log, "WriteFile", valueOf(file)};
  return writeOnce(call, file, bytes, size, written);
}

}  // namespace sys
}  // namespace platform
