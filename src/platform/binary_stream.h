// A binary file stream with a caller-supplied buffer and the three conditions a copy tests:
// end of input, operation failed, hard error (a read or write the device refused).
#pragma once

#include <cstddef>

namespace platform {

struct TemporaryName;  // files.h

class BinaryStream {
 public:
  BinaryStream() = default;
  ~BinaryStream();  // closes the file when still open; a failure there is lost, so close() first
  BinaryStream(const BinaryStream&) = delete;
  BinaryStream& operator=(const BinaryStream&) = delete;

  // Installs the stream's own buffer; call before opening. Without one the stream is unbuffered.
  void setBuffer(char* buffer, std::size_t size);

  // Each returns true on success; on failure sets `failed` and lastError().
  bool openForReading(const char* path);
  // Creates the file with ordinary read-write permission, or empties it when it exists under any
  // spelling.
  bool openForWriting(const char* path);
  // Creates a new file, with ordinary read-write permission, beside `destination` under a fresh
  // temporary name, which it stores in `temporary` (files.h). Never opens an existing file: a name
  // that is taken already is tried again with another suffix, a few times.
  bool openForWritingNew(const char* destination, TemporaryName& temporary);

  // Reads up to `size` bytes; returns how many were delivered. Reaching the end of the file sets
  // atEnd() and failed() (a short read), never hardError(). A refused read sets failed() and
  // hardError() and lastError().
  std::size_t read(void* block, std::size_t size);

  // Writes all `size` bytes (into the buffer, spilling it to the file as it fills). A refused host
  // write sets failed() and hardError() and lastError().
  void write(const void* block, std::size_t size);

  // Writes out what the buffer holds. false, with hardError() and lastError() set, on failure.
  bool flush();

  // Writes out what the buffer holds and makes the file's data durable (fsync). false, with
  // hardError() and lastError() set, on failure or when no file is open for writing; a failed sync
  // leaves the stream failed, since the host may have dropped data it had accepted.
  bool sync();

  // Flushes and closes. false, with hardError() and lastError() set, when the flush or the close
  // failed. Closing a stream that is not open returns true.
  bool close();

  bool isOpen() const { return fd_ >= 0; }
  bool atEnd() const { return atEnd_; }
  bool failed() const { return failed_; }
  bool hardError() const { return hardError_; }

 private:
  bool openFile(const char* path, bool forWriting);
  void startOver(bool forWriting);  // closes any open file and clears the conditions
  bool refuseOpen(int hostError);  // failed, lastError() from `hostError` when non-zero; false
  bool spill();  // writes buffer_[0, used_) to the file
  void setHardError(int hostError);  // a refused host call: failed, hard error, lastError()

  int fd_ = -1;
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;  // bytes held: pending output, or input not yet delivered
  std::size_t offset_ = 0;  // input: first byte of buffer_ not yet delivered
  bool writing_ = false;
  bool atEnd_ = false;
  bool failed_ = false;
  bool hardError_ = false;
  int hostError_ = 0;  // what refused the stream, so later calls report the same cause

  // buffer_ is the caller's buffer, or for the length of one open file a larger one of the
  // stream's own that it reads or writes the host in (binary_stream.cc).
  void takeBuffer();
  void releaseBuffer();
  char* callerBuffer_ = nullptr;
  std::size_t callerCapacity_ = 0;
  bool ownBuffer_ = false;  // buffer_ came from platform::allocate
  std::size_t written_ = 0;  // output: bytes the host has taken from this open file
};

}  // namespace platform
