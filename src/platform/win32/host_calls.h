// The Windows host's table of system calls: every file, directory, random and console-output call
// the platform makes goes through one of these thin wrappers, which consults the fault switch
// (faults.h) first, so that the host code's own failure and clean-up paths run in tests. A wrapper
// fails as its call does (FALSE, INVALID_HANDLE_VALUE or 0) with the Win32 error in GetLastError();
// an injected failure sets the error it was armed with. Each reports itself to the switch's
// recorder (faults::done) under its Win32 name, with the handle's value as its file and its paths
// as the program's UTF-8; its result is the new handle, the count or the attributes it gave, 0 for
// a success with nothing to give, -1 for a failure.
//
// Not in the table: the text conversions (MultiByteToWideChar and its reverse), which touch no
// file; GetStdHandle; the console's questions about its own state (mode, code page, cursor and
// size), which change nothing and whose failure the console answers by doing nothing, as the POSIX
// host asks the terminal for its process group directly; the process's own end (process.cc),
// which the switch itself calls; and what the console control handler does on its own thread
// (interrupt_cleanup.cc), where nothing of the switch may run.
#pragma once

#include "platform_internal.h"  // on the include path of the platform and its tests only

#include <windows.h>

namespace platform {
namespace sys {

// open: CreateFileW, with no security attributes and no template.
HANDLE createFile(const wchar_t* path, DWORD access, DWORD share, DWORD creation, DWORD flags);

BOOL readFile(HANDLE file, void* into, DWORD size, DWORD& count);          // read: ReadFile
BOOL writeFile(HANDLE file, const void* bytes, DWORD size, DWORD& count);  // write: WriteFile
BOOL flushFileBuffers(HANDLE file);                                        // sync
// close: CloseHandle. A refused close still ends the handle, as a real one does.
BOOL closeHandle(HANDLE file);

BOOL moveFile(const wchar_t* from, const wchar_t* to, DWORD flags);  // rename: MoveFileExW
BOOL deleteFile(const wchar_t* path);                                // unlink: DeleteFileW
// unlink: marks the open file for deletion when its last handle closes (FileDispositionInfo), so
// that the file deleted is the one the handle was checked to be.
BOOL deleteOnClose(HANDLE file);

// write: sets the attributes of the open file (FileBasicInfo), its times left as they are.
BOOL setAttributes(HANDLE file, DWORD attributes);

// stat: GetFileType. FALSE when it could not be told (FILE_TYPE_UNKNOWN with an error set).
BOOL fileType(HANDLE file, DWORD& type);
// stat: GetFileInformationByHandle.
BOOL fileInformation(HANDLE file, BY_HANDLE_FILE_INFORMATION& information);
// stat: GetFileInformationByHandleEx(FileBasicInfo), for the change time.
BOOL basicInformation(HANDLE file, FILE_BASIC_INFO& information);
// stat: GetFileAttributesW; INVALID_FILE_ATTRIBUTES on failure.
DWORD fileAttributes(const wchar_t* path);

// workingDirectory: GetCurrentDirectoryW, 0 on failure.
DWORD currentDirectory(DWORD size, wchar_t* text);

// random: BCryptGenRandom from the system's preferred generator. FALSE with ERROR_GEN_FAILURE
// when it gives no bytes.
BOOL randomBytes(unsigned char* buffer, ULONG size);

// consoleWrite: what changes the console's screen, one call each.
BOOL writeConsole(HANDLE console, const char* text, DWORD length, DWORD& written);
BOOL writeConsoleWide(HANDLE console, const wchar_t* text, DWORD length, DWORD& written);
BOOL writeStandardError(HANDLE file, const void* bytes, DWORD size, DWORD& written);  // WriteFile
BOOL setTextAttribute(HANDLE console, WORD attribute);
BOOL setCursorPosition(HANDLE console, COORD position);
BOOL fillCharacters(HANDLE console, wchar_t character, DWORD cells, COORD from);
BOOL fillAttributes(HANDLE console, WORD attribute, DWORD cells, COORD from);
BOOL setConsoleMode(HANDLE console, DWORD mode);
BOOL setOutputCodePage(UINT codePage);

// log: the run's log, opened (created when missing) for appending only, and one line appended.
HANDLE createLog(const wchar_t* path);
BOOL appendLog(HANDLE file, const void* bytes, DWORD size, DWORD& written);

}  // namespace sys
}  // namespace platform
