// A binary file stream with a caller-supplied buffer and the three conditions a copy tests:
// end of input, operation failed, hard error (a read or write the device refused).
#pragma once

#include <cstddef>

namespace platform {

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

  // Reads up to `size` bytes; returns how many were delivered. Reaching the end of the file sets
  // atEnd() and failed() (a short read), never hardError(). A refused read sets failed() and
  // hardError() and lastError().
  std::size_t read(void* block, std::size_t size);

  // Writes all `size` bytes (into the buffer, spilling it to the file as it fills). A refused host
  // write sets failed() and hardError() and lastError().
  void write(const void* block, std::size_t size);

  // Writes out what the buffer holds. false, with hardError() and lastError() set, on failure.
  bool flush();

  // Flushes and closes. false, with hardError() and lastError() set, when the flush or the close
  // failed. Closing a stream that is not open returns true.
  bool close();

  bool isOpen() const { return fd_ >= 0; }
  bool atEnd() const { return atEnd_; }
  bool failed() const { return failed_; }
  bool hardError() const { return hardError_; }

 private:
  bool openFile(const char* path, bool forWriting);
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
};

}  // namespace platform
