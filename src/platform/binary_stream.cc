// Binary streams over the host's files (binary_stream_host.h): the buffer, the conditions and the
// fault points, which are the same on every host.
//
// Host pieces: a buffered stream whose caller's buffer is smaller than kHostPiece takes a buffer of
// that size of its own when it opens (platform::allocate; without the memory it keeps the caller's
// buffer), because host calls, not bytes, are what a copy in 1024-byte blocks spends its time on:
// on our build machine 1 MiB to tmpfs took 4.6 ms in 1024-byte calls and 1.1 ms in 64 KiB ones.
// Input reads the host in whole pieces, so a refused read surfaces at the block that starts its
// piece, never later than before. Output lets a piece grow only to what the host has taken of the
// file already (1024, 1024, 2048, 4096, ... bytes behind a 1024-byte caller buffer, up to
// kHostPiece): a refused write surfaces at the latest when the stream has taken twice what the
// file held before the refused piece, plus one block, and a small packet meets a full disk within
// its first blocks as before. Either way the stream fails where the failure surfaces, and a piece
// still pending shows its failure on the flush, never later than the close.
//
// Fault points: every host read is one `read`; every host write that spills the buffer from
// write() is one `write`; a flush() (or the flush inside close() or sync()) that has pending bytes
// writes them with host writes that are each one `flush`, and a flush with nothing pending makes
// no host call and consults nothing; every close() of an open file is one `close`. A short write
// is retried, and each retry is a host write of its own. Each open is one `open`, except that
// openForWritingNew consults `open` once for each name it tries; a sync() is its flush, then one
// `sync`. A stream that takes a buffer of its own (above) makes one `allocate` when it opens; its
// failure costs only the larger pieces.
//
// Output that has failed stays failed: the bytes the refused write held are dropped, later writes
// are ignored, and flush() and close() return false, each setting lastError() again to the error
// that refused the stream, so that no later call can pass off an incomplete file as complete.
#include "platform/binary_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/binary_stream_host.h"
#include "platform/dos_error.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/heap.h"

namespace platform {
namespace {

// The largest piece a buffered stream reads or writes the host in (see the top of this file).
constexpr std::size_t kHostPiece = 64 * 1024;

// One host read, counted at `read`: the bytes read, 0 at the end of the file, or -1 with the host
// error in `error`.
long long readOnce(int file, char* into, std::size_t size, int& error) {
  if (const int injected = faults::check(FaultPoint::read)) {
    error = injected;
    return -1;
  }
  return stream_host::readOnce(file, into, size, error);
}

// Writes all `size` bytes, each host write counted at `point`. Returns 0 or the host error.
int writeAll(int file, const char* bytes, std::size_t size, FaultPoint point) {
  while (size > 0) {
    if (const int injected = faults::check(point)) return injected;
    int error = 0;
    const long long count = stream_host::writeOnce(file, bytes, size, error);
    if (count < 0) return error;
    // No error and no progress: the device takes no more.
    if (count == 0) return stream_host::deviceFullError();
    bytes += count;
    size -= static_cast<std::size_t>(count);
  }
  return 0;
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
  int file = -1;
  const int error = stream_host::openFile(path, forWriting, file);
  if (error != 0 || file < 0) return refuseOpen(error);
  fd_ = file;
  takeBuffer();
  return true;
}

bool BinaryStream::openForWritingNew(const char* destination, TemporaryName& temporary) {
  // A taken name is someone else's file (another run's copy, or one a crash left behind); a few
  // fresh suffixes make a clash of six random characters all but impossible.
  constexpr int kNamesToTry = 8;
  startOver(true);
  temporary.hostPath[0] = '\0';
  stream_host::NewFilePlace place;
  if (!stream_host::findNewFilePlace(destination, place)) return refuseOpen(0);
  int error = 0;
  for (int attempt = 0; attempt < kNamesToTry; ++attempt) {
    error = faults::check(FaultPoint::open);
    if (error == 0) {
      int file = -1;
      error = stream_host::openNewFile(place, temporary, file);
      if (error == 0 && file < 0) return refuseOpen(0);
      if (error == 0) {
        fd_ = file;
        takeBuffer();
        return true;
      }
    }
    if (!stream_host::isNameTaken(error)) break;
  }
  temporary.hostPath[0] = '\0';
  return refuseOpen(error);
}

std::size_t BinaryStream::read(void* block, std::size_t size) {
  if (fd_ < 0 || writing_) {
    setHardError(stream_host::notOpenError());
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
    const long long count = buffered ? readOnce(fd_, buffer_, capacity_, error)
                                     : readOnce(fd_, into + delivered, size - delivered, error);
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
    setHardError(stream_host::notOpenError());
    return;
  }
  if (hardError_) {
    setLastHostError(hostError_);
    return;
  }
  const char* from = static_cast<const char*>(block);
  if (capacity_ == 0) {
    if (const int error = writeAll(fd_, from, size, FaultPoint::write)) setHardError(error);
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
  const int error = writeAll(fd_, buffer_, used_, FaultPoint::write);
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
  const int error = writeAll(fd_, buffer_, used_, FaultPoint::flush);
  used_ = 0;
  if (error != 0) {
    setHardError(error);
    return false;
  }
  return true;
}

bool BinaryStream::sync() {
  if (fd_ < 0 || !writing_) {
    setHardError(stream_host::notOpenError());
    return false;
  }
  if (!flush()) return false;
  int error = faults::check(FaultPoint::sync);
  if (error == 0) error = stream_host::syncFile(fd_);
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
  // The file is gone after the host's close whatever it answers, so it is never closed twice.
  const int result = stream_host::closeFile(fd_);
  const int closeError = injected != 0 ? injected : result;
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
