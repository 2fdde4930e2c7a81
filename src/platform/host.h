// What a host must provide: the one contract that src/platform/posix/ and src/platform/win32/ each
// implement, under one naming scheme (platform::host::...), besides the DOS file services of
// files.h, which each host gives whole. The host-independent code of src/platform/ builds the DOS
// services on it. Only the platform layer and its tests can include this: the build gives no other
// target the platform's private include directory (platform_internal.h).
//
// One error convention: a call that can fail returns bool, true on success and false with
// lastError() set (dos_error.h), from the host error through setLastHostError() or to a number of
// ours (host_failure.h gives a host's services both); the reads and writes return a count, -1 on
// failure, with lastError() set the same way. The error numbers' own calls below set nothing.
//
// Every host call behind these goes through the host's table of wrappers (host_calls.h), which
// consults the fault switch (faults.h) before the call. A host file is an int: a descriptor on
// POSIX, a handle's value on Windows. A host error is errno on POSIX, a Win32 code on Windows.
#pragma once

#include "platform_internal.h"  // on the include path of the platform and its tests only

#include <cstddef>
#include <cstdint>

#include "platform/data_barrier.h"
#include "platform/temporary_suffix.h"

namespace platform {

class Console;

namespace host {

// ---- Process ----------------------------------------------------------------------------------

// Ends the process at once, as a crash would: no clean-up, no exit handlers.
[[noreturn]] void killProcessNow();

// ---- Console ----------------------------------------------------------------------------------

// The host's console for this process, made on the first call and kept until the process ends.
// Called only by processConsole() (process_console.h).
Console& console();

// ---- Error numbers (these set no error: setLastHostError() calls them) ------------------------

// The DOS number, or one of ours (dos_error.h), for a host error; kUnlistedHostError for a
// code the host's table does not list.
int dosErrorFor(int hostError);

// The host error as the catch-all's text names it when the host has no text of its own for it: an
// errno as it is, a Win32 code as the unsigned DWORD the host gave.
long long printableError(int hostError);

// Writes the host's own text for `hostError` into `buffer` (`size` bytes, terminator included),
// without a closing full stop or line end: "Connection reset by peer". False, with `buffer`
// unspecified, when the host has no text for it or the text does not fit whole.
bool describeError(int hostError, char* buffer, std::size_t size);

// ---- Working directory --------------------------------------------------------------------------

// Writes the working directory into `buffer` (`size` bytes, terminator included), never cut.
// False, with `buffer` empty and lastError() set, when it cannot be read or does not fit
// (working_directory_failure.h).
bool readWorkingDirectory(char* buffer, std::size_t size);

// ---- Files for streams ------------------------------------------------------------------------

// The host errors the stream reports of itself: a call on a stream not open for it, and a device
// that accepts a write without taking any of it.
int notOpenError();
int deviceFullError();

// What a stream opened, besides its host file: a packet being read, or a copy's temporary file.
// The host keeps the names and the identity it needs behind the token (token_table.h); -1 is no
// token.
using Token = int;

// Opens the regular file the DOS path `path` names, to read it. Never blocks and never follows a
// symbolic link in the last component: anything but a regular file fails with kNotRegularFile.
// The file's identity is recorded behind `token`.
bool openForReading(const char* path, int& file, Token& token);

// Creates a new file under a fresh hidden name beside the DOS path `destination`, never opening an
// existing file, to become `destination` when published. It gets the permission bits of the file
// read through `like` (and, where this process may give them, its owner and group); with -1,
// ordinary read-write permission.
bool createTemporary(const char* destination, Token like, int& file, Token& token);

// Whether the file read through `token` (open as `file`) is still the one opened: `bytesRead` is
// its size at the open, and neither it nor the name it was opened by has changed since. False with
// kChangedWhileMoved when it changed.
bool checkUnchanged(Token token, int file, std::uint64_t bytesRead);

// Deletes the file read through `token` by the name it was opened with, provided that name still
// names that file (else kChangedWhileMoved, and nothing is deleted).
bool removeRead(Token token);

// Whether the file read through `token` could be deleted by this process: its directory allows it,
// its file system is writable, and the file is neither immutable nor append-only.
bool checkRemovable(Token token, int file);

// Gives the temporary behind `token`, whose data the caller has made durable, its destination's
// name, never replacing: a destination that exists under any spelling fails with
// kPermissionDenied, and on a file system that can refuse an existing name neither by a rename
// nor by a link, so does a name another run is publishing at that moment. `file` stays open
// unless the host must close it to rename it; it is -1 then.
bool publishTemporary(Token token, int& file);

// Makes the published temporary's directory entry durable (for a batch of copies into one
// directory, once): the name barrier. `file` is the copy, still open, or -1.
bool syncPublishedName(Token token, int file);

// Deletes the temporary behind `token`, which was not published and is closed.
bool removeTemporary(Token token);

// Forgets a token; what it named stays as it is.
void releaseToken(Token token);

// Fills `random` with the host's random bytes, for a temporary's name (temporary_name.h).
bool temporaryRandom(unsigned char (&random)[kTemporarySuffixLength]);

// ---- Host calls of streams ----------------------------------------------------------------------

// One host read of at most `size` bytes: the bytes read, 0 at the end of the file, or -1.
long long readOnce(int file, char* into, std::size_t size);

// One host write of at most `size` bytes: the bytes taken (perhaps fewer, perhaps 0), or -1.
long long writeOnce(int file, const char* bytes, std::size_t size);

// How a batch of copies on the file system of `file` makes their data durable (data_barrier.h).
// Never fails: where it cannot be told, each file is synced.
DataBarrier dataBarrierFor(int file);

// Makes the data of `file` durable.
bool syncFile(int file);

// Makes durable the data of every file written on the file system `file` lies on, `file` included:
// one wait for the disk for a batch of copies, before any of them takes its name. Only where
// dataBarrierFor() says DataBarrier::fileSystem.
bool syncFileSystem(int file);

// Starts writing the file's data to the disk without waiting for it, so that a later sync of many
// files waits for the disk once rather than once a file. A host may do nothing.
bool startWriteBack(int file);

// Closes the file; it is gone afterwards whatever the answer.
bool closeFile(int file);

}  // namespace host
}  // namespace platform
