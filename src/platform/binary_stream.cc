// Binary streams over the host's files (host.h): the buffer, the conditions and the host pieces,
// which are the same on every host.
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
// Host calls: every host read, write and close is one call of the host's table (host_calls.h),
// each consulting the fault switch; a short write is retried, each retry a host write of its own.
// A stream that takes a buffer of its own (above) makes one allocation when it opens; its failure
// costs only the larger pieces.
//
// Output that has failed stays failed: the bytes the refused write held are dropped, later writes
// are ignored, and flush() and close() return false, each setting lastError() again to the error
// that refused the stream, so that no later call can pass off an incomplete file as complete.
#include "platform/binary_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_error.h"
#include "platform/heap.h"
#include "platform/host.h"

namespace platform {
namespace {

// The largest piece a buffered stream reads or writes the host in (see the top of this file).
constexpr std::size_t kHostPiece = std::size_t{64} * 1024;

// Writes all `size` bytes. False with lastError() set.
bool writeAll(int file, const char* bytes, std::size_t size) {
  while (size > 0) {
    const long long count = host::writeOnce(file, bytes, size);
    if (count < 0) return false;
    // No error and no progress: the device takes no more.
    if (count == 0) {
      setLastHostError(host::deviceFullError());
      return false;
    }
    bytes += count;
    size -= static_cast<std::size_t>(count);
  }
  return true;
}

}  // namespace

BinaryStream::~BinaryStream() {
  // Nobody can hear this close fail, so it must not change what an error line would print.
  const ErrorCause kept = lastErrorCause();
  if (temporary_ && !published_) discard();
  close();
  if (token_ >= 0) host::releaseToken(token_);
  setLastErrorCause(kept);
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

bool BinaryStream::openForReading(const char* path) {
  startOver(false);
  int file = -1;
  if (!host::openForReading(path, file, token_)) return refuse();
  fd_ = file;
  takeBuffer();
  return true;
}

void BinaryStream::startOver(bool forWriting) {
  if (temporary_ && !published_) discard();
  if (fd_ >= 0) close();  // a reopened stream finishes its old file first
  if (token_ >= 0) host::releaseToken(token_);
  token_ = -1;
  temporary_ = false;
  published_ = false;
  finished_ = false;
  used_ = 0;
  offset_ = 0;
  bytesRead_ = 0;
  writing_ = forWriting;
  atEnd_ = false;
  failed_ = false;
  hardError_ = false;
  cause_ = ErrorCause{};
}

bool BinaryStream::refuse() {
  failed_ = true;
  return false;
}

bool BinaryStream::openForWritingNew(const char* destination, const BinaryStream* like) {
  // The model's token first: starting over may reuse its slot when `like` is this stream.
  const host::Token model = like != nullptr && like != this && !like->writing_ ? like->token_ : -1;
  startOver(true);
  int file = -1;
  if (!host::createTemporary(destination, model, file, token_)) return refuse();
  fd_ = file;
  temporary_ = true;
  takeBuffer();
  return true;
}

std::size_t BinaryStream::read(void* block, std::size_t size) {
  if (fd_ < 0 || writing_) {
    setHardError(host::notOpenError());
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
    const long long count = buffered
                                ? host::readOnce(fd_, buffer_, capacity_)
                                : host::readOnce(fd_, into + delivered, size - delivered);
    if (count > 0) bytesRead_ += static_cast<std::uint64_t>(count);
    if (count < 0) {
      keepHardError();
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
    setHardError(host::notOpenError());
    return;
  }
  if (hardError_) {
    setLastErrorCause(cause_);
    return;
  }
  // A copy whose bytes were all handed over may be synced or named already: a late byte would
  // reach the disk after its barrier.
  if (finished_) {
    setHardError(host::notOpenError());
    return;
  }
  const char* from = static_cast<const char*>(block);
  if (capacity_ == 0) {
    if (!writeAll(fd_, from, size)) keepHardError();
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
  const bool whole = writeAll(fd_, buffer_, used_);
  written_ += used_;
  used_ = 0;
  if (!whole) {
    keepHardError();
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
    setLastErrorCause(cause_);
    return false;
  }
  if (used_ == 0) return true;
  const bool whole = writeAll(fd_, buffer_, used_);
  used_ = 0;
  if (!whole) {
    keepHardError();
    return false;
  }
  return true;
}

bool BinaryStream::close() {
  if (fd_ < 0) return true;
  bool closed = flush();
  const ErrorCause flushCause = lastErrorCause();
  // The file is gone after the host's close whatever it answers, so it is never closed twice.
  const bool hostClosed = host::closeFile(fd_);
  fd_ = -1;
  used_ = 0;
  offset_ = 0;
  releaseBuffer();
  // When the flush failed already, its error is the cause worth reporting.
  if (!hostClosed) {
    if (closed) {
      keepHardError();
      closed = false;
    } else {
      setLastErrorCause(flushCause);
    }
  }
  return closed;
}

bool BinaryStream::finishOutput() {
  if (fd_ < 0 || !writing_) {
    setHardError(host::notOpenError());
    return false;
  }
  return flush();
}

bool BinaryStream::finishWriting() {
  if (!temporary_ || published_) {
    setHardError(host::notOpenError());
    return false;
  }
  if (!finishOutput()) return false;
  // Nothing more is written: the stream's own buffer goes now, not when a batch of copies is done.
  releaseBuffer();
  used_ = 0;
  finished_ = true;
  return true;
}

bool BinaryStream::startWriteBack() {
  if (!finished_ || fd_ < 0) {
    setHardError(host::notOpenError());
    return false;
  }
  if (!host::startWriteBack(fd_)) {
    keepHardError();
    return false;
  }
  return true;
}

DataBarrier BinaryStream::dataBarrier() {
  return fd_ >= 0 ? host::dataBarrierFor(fd_) : DataBarrier::eachFile;
}

bool BinaryStream::syncData() {
  if (!finished_ || fd_ < 0) {
    setHardError(host::notOpenError());
    return false;
  }
  if (!host::syncFile(fd_)) {
    keepHardError();
    return false;
  }
  return true;
}

bool BinaryStream::syncFileSystem() {
  if (!finished_ || fd_ < 0) {
    setHardError(host::notOpenError());
    return false;
  }
  if (!host::syncFileSystem(fd_)) {
    keepHardError();
    return false;
  }
  return true;
}

bool BinaryStream::publish() {
  if (!temporary_ || published_ || !finished_ || hardError_) {
    if (!hardError_) setHardError(host::notOpenError());
    const ErrorCause cause = cause_;
    discard();
    setLastErrorCause(cause);
    return false;
  }
  // The host may close the file to rename it (then fd_ is -1 afterwards).
  if (!host::publishTemporary(token_, fd_)) {
    keepHardError();
    discard();
    return false;
  }
  published_ = true;
  return true;
}

bool BinaryStream::syncPublishedName() {
  if (!published_) {
    setHardError(host::notOpenError());
    return false;
  }
  return host::syncPublishedName(token_, fd_);
}

void BinaryStream::discard() {
  if (!temporary_ || published_) return;
  const ErrorCause cause = lastErrorCause();
  if (fd_ >= 0) {
    host::closeFile(fd_);
    fd_ = -1;
    used_ = 0;
    releaseBuffer();
  }
  temporary_ = false;
  host::removeTemporary(token_);
  setLastErrorCause(cause);
}

bool BinaryStream::unchangedSinceOpened() {
  if (token_ < 0 || writing_) {
    setHardError(host::notOpenError());
    return false;
  }
  return host::checkUnchanged(token_, fd_, bytesRead_);
}

bool BinaryStream::removable() {
  if (token_ < 0 || writing_ || fd_ < 0) {
    setHardError(host::notOpenError());
    return false;
  }
  return host::checkRemovable(token_, fd_);
}

bool BinaryStream::removeOpenedFile() {
  if (token_ < 0 || writing_) {
    setHardError(host::notOpenError());
    return false;
  }
  return host::removeRead(token_);
}

void BinaryStream::setHardError(int hostError) {
  setLastHostError(hostError);
  keepHardError();
}

void BinaryStream::keepHardError() {
  failed_ = true;
  hardError_ = true;
  cause_ = lastErrorCause();
}

}  // namespace platform
