// The host's half of BinaryStream. binary_stream.cc keeps the stream's buffer, its conditions and
// its fault points; binary_stream_<host>.cc opens, reads, writes, syncs and closes the host's files.
// None of these consults the fault switch: the stream consults it once before each host call.
//
// A host file is an int: a descriptor on POSIX, a handle's value on Windows. Each call that can
// fail returns the host error (an errno value on POSIX), or 0 on success; where a failure is
// "0 with lastError() set already", the call says so.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

struct TemporaryName;  // files.h

namespace stream_host {

// The host errors the stream reports of itself: a call on a stream not open for it, and a device
// that accepts a write without taking any of it.
int notOpenError();
int deviceFullError();

// Opens the DOS path `path`: an existing file to read, or to write a new file or the existing one
// (under whatever spelling it has) emptied. Sets `file` and returns 0, or returns the host error,
// or returns 0 with `file` negative when the path has no host file (lastError() set).
int openFile(const char* path, bool forWriting, int& file);

// Where openForWritingNew makes its temporary names: found once, before any name is tried.
struct NewFilePlace {
  std::string directory;  // host directory, ending where the name starts
  std::string name;       // the destination's own name
};

// Finds the place for temporary files beside the DOS path `destination`. False with lastError()
// set when there is none.
bool findNewFilePlace(const char* destination, NewFilePlace& place);

// Creates a file under a fresh temporary name in `place`, never opening an existing file; the name
// goes into `temporary`. Sets `file` and returns 0, or returns the host error (isNameTaken() tells
// a taken name), or returns 0 with `file` negative and `temporary` empty when no name could be
// made (lastError() set).
int openNewFile(const NewFilePlace& place, TemporaryName& temporary, int& file);

// Whether `hostError` from openNewFile means the name was taken, so another one is worth a try.
bool isNameTaken(int hostError);

// One host read of at most `size` bytes: the bytes read, 0 at the end of the file, or -1 with the
// host error in `error`.
long long readOnce(int file, char* into, std::size_t size, int& error);

// One host write of at most `size` bytes: the bytes taken (perhaps fewer, perhaps 0), or -1 with
// the host error in `error`.
long long writeOnce(int file, const char* bytes, std::size_t size, int& error);

// Makes the file's data durable.
int syncFile(int file);

// Closes the file; it is gone afterwards whatever the answer.
int closeFile(int file);

}  // namespace stream_host
}  // namespace platform
