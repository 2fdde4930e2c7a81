// Binary streams on Windows file handles.
//
// Host pieces, as on the POSIX host: a buffered stream whose caller's buffer is smaller than
// kHostPiece takes a buffer of that size of its own when it opens (platform::allocate; without the
// memory it keeps the caller's buffer), because every host call costs about as much as copying a
// few KiB. Input reads the host in whole pieces, so a refused read surfaces at the block that starts
// the piece. Output lets a piece grow only to the size of what the host has taken of the file
// already (from the caller's buffer size, doubling up to kHostPiece), so a small packet is written
// in the same host writes as with the caller's buffer, and a refused write surfaces at the latest
// when the stream has taken twice what the file held before the refused piece, plus one block.
//
// Fault points, as on the POSIX host: every host ReadFile is one `read`; every host WriteFile that
// spills the buffer from write() is one `write`; a flush() (or the flush inside close() or sync())
// that has pending bytes writes them with host writes that are each one `flush`, and a flush with
// nothing pending makes no host call and consults nothing; every close() of an open file is one
// `close`; each open is one `open`, except that openForWritingNew consults `open` once for each
// name it tries; a sync() is its flush, then one `sync`. A short write is retried, and each retry
// is a host write of its own.
//
// Output that has failed stays failed: the bytes the refused write held are dropped, later writes
// are ignored, and flush() and close() return false, each setting lastError() again to the error
// that refused the stream, so that no later call can pass off an incomplete file as complete.
//
// The handle is kept in the stream's int: Windows gives 64-bit processes handles whose upper 32
// bits are insignificant (so that they can be shared with 32-bit ones), and a file handle's value
// is positive, so it survives the narrowing and sign extension unchanged; handleFits() checks it.
#include "platform/binary_stream.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/dos_error.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/heap.h"
#include "platform/host_text_win32.h"

namespace platform {
namespace {

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd)); }

int fdOf(HANDLE handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle)); }

bool handleFits(HANDLE handle) { return fdOf(handle) >= 0 && handleOf(fdOf(handle)) == handle; }

// The largest piece a buffered stream reads or writes the host in (see the top of this file).
constexpr std::size_t kHostPiece = 64 * 1024;

// One host call moves at most this many bytes: ReadFile and WriteFile count in DWORDs.
constexpr std::size_t kMaxTransfer = 1u << 30;

// One host read: the bytes read, 0 at the end of the file, or -1 with the host error in `error`.
long long readOnce(HANDLE file, char* into, std::size_t size, int& error) {
  if (const int injected = faults::check(FaultPoint::read)) {
    error = injected;
    return -1;
  }
  DWORD count = 0;
  if (!ReadFile(file, into, static_cast<DWORD>(std::min(size, kMaxTransfer)), &count, nullptr)) {
    error = lastHostError();
    return -1;
  }
  return count;
}

// Writes all `size` bytes, each host write counted at `point`. Returns 0 or the host error.
int writeAll(HANDLE file, const char* bytes, std::size_t size, FaultPoint point) {
  while (size > 0) {
    if (const int injected = faults::check(point)) return injected;
    DWORD count = 0;
    if (!WriteFile(file, bytes, static_cast<DWORD>(std::min(size, kMaxTransfer)), &count, nullptr)) {
      return lastHostError();
    }
    if (count == 0) return ERROR_DISK_FULL;  // no error and no progress: the disk takes no more
    bytes += count;
    size -= count;
  }
  return 0;
}

// Opens `path` as a file: an existing one to read, or a new or emptied one to write, or (with
// `exclusive`) a new one only. Returns the handle, or INVALID_HANDLE_VALUE with the host error in
// `error`.
HANDLE openHandle(const WidePath& path, bool forWriting, bool exclusive, int& error) {
  // CREATE_ALWAYS empties an existing file in place (the name's own spelling stays); CREATE_NEW
  // refuses a name that is taken. Other processes may read the file meanwhile, never write it.
  const DWORD access = forWriting ? GENERIC_WRITE : GENERIC_READ;
  const DWORD creation = !forWriting ? OPEN_EXISTING : exclusive ? CREATE_NEW : CREATE_ALWAYS;
  const HANDLE file = CreateFileW(path.text, access, FILE_SHARE_READ, nullptr, creation,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = lastHostError();
    return file;
  }
  if (!handleFits(file)) {
    CloseHandle(file);
    error = ERROR_INVALID_HANDLE;
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

// A fresh temporary name beside the DOS path `destination`, in its directory: "." + its name +
// "." + six random letters and digits, such as "D:\IN\.00AB0001.PKT.k3Xz9a". Ending in the suffix
// rather than in the packet's extension, it is never taken for a packet by a processor that looks
// for *.PKT. False with lastError() set when the host gives no random bytes, when the name part is
// no file name (5), or when the result would not fit.
bool makeTemporaryName(const char* destination, TemporaryName& temporary) {
  temporary.hostPath[0] = '\0';
  std::size_t nameStart = 0;
  for (std::size_t i = 0; destination[i] != '\0'; ++i) {
    if (destination[i] == '\\' || destination[i] == '/' || (i == 1 && destination[i] == ':')) {
      nameStart = i + 1;
    }
  }
  const char* name = destination + nameStart;
  if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
    setLastHostError(ERROR_ACCESS_DENIED);  // a directory, not a file, would take the copy's place
    return false;
  }

  static constexpr char kSuffixLetters[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  constexpr std::size_t kSuffixLength = 6;
  unsigned char random[kSuffixLength];
  const NTSTATUS status =
      BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) {
    setLastHostError(ERROR_GEN_FAILURE);
    return false;
  }
  char suffix[kSuffixLength + 1];
  for (std::size_t i = 0; i < kSuffixLength; ++i) {
    suffix[i] = kSuffixLetters[random[i] % (sizeof kSuffixLetters - 1)];
  }
  suffix[kSuffixLength] = '\0';

  const int length = std::snprintf(temporary.hostPath, sizeof temporary.hostPath, "%.*s.%s.%s",
                                   static_cast<int>(nameStart), destination, name, suffix);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof temporary.hostPath) {
    temporary.hostPath[0] = '\0';
    setLastHostError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  return true;
}

}  // namespace

BinaryStream::~BinaryStream() {
  if (fd_ < 0) return;
  // Nobody can hear this close fail, so it must not change what an error line would print.
  const int kept = lastError();
  close();
  setLastError(kept);
}

void BinaryStream::setBuffer(char* buffer, std::size_t size) {
  if (fd_ >= 0) return;  // a buffer swapped under an open file would lose its bytes
  const bool usable = buffer != nullptr && size > 0;
  callerBuffer_ = usable ? buffer : nullptr;
  callerCapacity_ = usable ? size : 0;
  buffer_ = callerBuffer_;
  capacity_ = callerCapacity_;
}

void BinaryStream::takeBuffer() {
  written_ = 0;
  // An unbuffered stream stays unbuffered: its caller asked for every write to reach the host.
  if (callerCapacity_ == 0 || callerCapacity_ >= kHostPiece) return;
  // Without the memory the caller's buffer does the job as before, only in smaller pieces.
  void* own = allocate(kHostPiece);
  if (own == nullptr) return;
  buffer_ = static_cast<char*>(own);
  ownBuffer_ = true;
  // Output starts at the caller's size and grows with every spill (spill()).
  capacity_ = writing_ ? callerCapacity_ : kHostPiece;
}

void BinaryStream::releaseBuffer() {
  if (ownBuffer_) release(buffer_);
  ownBuffer_ = false;
  buffer_ = callerBuffer_;
  capacity_ = callerCapacity_;
}

bool BinaryStream::openForReading(const char* path) { return openFile(path, false); }

bool BinaryStream::openForWriting(const char* path) { return openFile(path, true); }

void BinaryStream::startOver(bool forWriting) {
  if (fd_ >= 0) close();  // a reopened stream finishes its old file first
  used_ = 0;
  offset_ = 0;
  writing_ = forWriting;
  atEnd_ = false;
  failed_ = false;
  hardError_ = false;
  hostError_ = 0;
}

bool BinaryStream::refuseOpen(int hostError) {
  failed_ = true;
  if (hostError != 0) setLastHostError(hostError);
  return false;
}

bool BinaryStream::openFile(const char* path, bool forWriting) {
  startOver(forWriting);
  if (const int injected = faults::check(FaultPoint::open)) return refuseOpen(injected);
  WidePath widePath;
  if (!toWidePath(path, widePath)) return refuseOpen(0);
  // A directory opened without backup semantics fails with ERROR_ACCESS_DENIED, as DOS refuses
  // to open one as a file.
  int error = 0;
  const HANDLE file = openHandle(widePath, forWriting, false, error);
  if (file == INVALID_HANDLE_VALUE) return refuseOpen(error);
  fd_ = fdOf(file);
  takeBuffer();
  return true;
}

bool BinaryStream::openForWritingNew(const char* destination, TemporaryName& temporary) {
  // A taken name is someone else's file (another run's copy, or one a crash left behind); a few
  // fresh suffixes make a clash of six random characters all but impossible.
  constexpr int kNamesToTry = 8;
  startOver(true);
  temporary.hostPath[0] = '\0';
  if (destination == nullptr) return refuseOpen(ERROR_INVALID_PARAMETER);
  int error = 0;
  for (int attempt = 0; attempt < kNamesToTry; ++attempt) {
    error = faults::check(FaultPoint::open);
    if (error == 0) {
      if (!makeTemporaryName(destination, temporary)) return refuseOpen(0);
      WidePath widePath;
      if (!toWidePath(temporary.hostPath, widePath)) {
        temporary.hostPath[0] = '\0';
        return refuseOpen(0);
      }
      const HANDLE file = openHandle(widePath, true, true, error);
      if (file != INVALID_HANDLE_VALUE) {
        fd_ = fdOf(file);
        takeBuffer();
        return true;
      }
    }
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  temporary.hostPath[0] = '\0';
  return refuseOpen(error);
}

std::size_t BinaryStream::read(void* block, std::size_t size) {
  if (fd_ < 0 || writing_) {
    setHardError(ERROR_INVALID_HANDLE);
    return 0;
  }
  char* into = static_cast<char*>(block);
  std::size_t delivered = 0;
  // A stream that reached the end, or was refused, delivers nothing more until it is reopened.
  while (delivered < size && !failed_) {
    if (offset_ < used_) {
      const std::size_t taken = std::min(used_ - offset_, size - delivered);
      std::memcpy(into + delivered, buffer_ + offset_, taken);
      offset_ += taken;
      delivered += taken;
      continue;
    }
    // Buffered, a host read refills the buffer; unbuffered, it goes straight into the block.
    const bool buffered = capacity_ > 0;
    int error = 0;
    const long long count = buffered
                                ? readOnce(handleOf(fd_), buffer_, capacity_, error)
                                : readOnce(handleOf(fd_), into + delivered, size - delivered, error);
    if (count < 0) {
      setHardError(error);
    } else if (count == 0) {
      atEnd_ = true;
      failed_ = true;  // a short read, not a hard error
    } else if (buffered) {
      used_ = static_cast<std::size_t>(count);
      offset_ = 0;
    } else {
      delivered += static_cast<std::size_t>(count);
    }
  }
  return delivered;
}

void BinaryStream::write(const void* block, std::size_t size) {
  if (fd_ < 0 || !writing_) {
    setHardError(ERROR_INVALID_HANDLE);
    return;
  }
  if (hardError_) {
    setLastHostError(hostError_);
    return;
  }
  const char* from = static_cast<const char*>(block);
  if (capacity_ == 0) {
    if (const int error = writeAll(handleOf(fd_), from, size, FaultPoint::write)) {
      setHardError(error);
    }
    return;
  }
  // The buffer spills only when more bytes need its room, so the last full buffer of a file still
  // goes out on the flush, where a failure is seen before the file is called complete.
  while (size > 0) {
    if (used_ == capacity_ && !spill()) return;
    const std::size_t taken = std::min(capacity_ - used_, size);
    std::memcpy(buffer_ + used_, from, taken);
    used_ += taken;
    from += taken;
    size -= taken;
  }
}

bool BinaryStream::spill() {
  const int error = writeAll(handleOf(fd_), buffer_, used_, FaultPoint::write);
  written_ += used_;
  used_ = 0;
  if (error != 0) {
    setHardError(error);
    return false;
  }
  // The next piece may hold as much as the file does now: its failure then surfaces at the latest
  // when the stream has taken twice what the file held before it.
  if (ownBuffer_) capacity_ = std::min(kHostPiece, std::max(capacity_, written_));
  return true;
}

bool BinaryStream::flush() {
  if (fd_ < 0 || !writing_) return true;  // nothing is pending
  if (hardError_) {
    setLastHostError(hostError_);
    return false;
  }
  if (used_ == 0) return true;
  const int error = writeAll(handleOf(fd_), buffer_, used_, FaultPoint::flush);
  used_ = 0;
  if (error != 0) {
    setHardError(error);
    return false;
  }
  return true;
}

bool BinaryStream::sync() {
  if (fd_ < 0 || !writing_) {
    setHardError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (!flush()) return false;
  int error = faults::check(FaultPoint::sync);
  if (error == 0 && !FlushFileBuffers(handleOf(fd_))) error = lastHostError();
  if (error != 0) {
    setHardError(error);
    return false;
  }
  return true;
}

bool BinaryStream::close() {
  if (fd_ < 0) return true;
  bool closed = flush();
  const int injected = faults::check(FaultPoint::close);
  // The handle is gone after CloseHandle whatever it answers, so it is never closed twice.
  const BOOL result = CloseHandle(handleOf(fd_));
  const int closeError = injected != 0 ? injected : (result ? 0 : lastHostError());
  fd_ = -1;
  used_ = 0;
  offset_ = 0;
  releaseBuffer();
  // When the flush failed already, its error is the cause worth reporting.
  if (closeError != 0 && closed) {
    setHardError(closeError);
    closed = false;
  }
  return closed;
}

void BinaryStream::setHardError(int hostError) {
  failed_ = true;
  hardError_ = true;
  hostError_ = hostError;
  setLastHostError(hostError);
}

}  // namespace platform
