// A binary file stream with a caller-supplied buffer and the three conditions a copy tests:
// end of input, operation failed, hard error (a read or write the device refused). A stream reads
// a packet, writes a file, or writes a copy under a hidden temporary name that takes its final
// name only when it is whole and durable. A copy's steps come in one order, which the stream
// enforces: every byte handed to the host (finishWriting), its data made durable (syncData, or one
// syncFileSystem for a batch), the name given (publish), the name made durable
// (syncPublishedName), the file closed; only then may its source go.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/data_barrier.h"
#include "platform/dos_error.h"

namespace platform {

class BinaryStream {
 public:
  BinaryStream() = default;
  // Closes the file when still open (a failure there is lost, so close() first) and discards an
  // unpublished temporary.
  ~BinaryStream();
  BinaryStream(const BinaryStream&) = delete;
  BinaryStream& operator=(const BinaryStream&) = delete;

  // Installs the stream's own buffer; call before opening. Without one the stream is unbuffered.
  void setBuffer(char* buffer, std::size_t size);

  // Each returns true on success; on failure sets `failed` and lastError().
  // Opens a regular file to read; anything else (directory, device, FIFO, socket, symbolic link)
  // fails with kNotRegularFile without being opened for its contents. Never blocks.
  bool openForReading(const char* path);
  // Creates a new file under a fresh hidden name beside `destination`, which it becomes when
  // published. Never opens an existing file. It gets the permission bits (and, where this process
  // may give them, the owner and group) of the file `like` has open for reading, as a rename would
  // keep them; without one, ordinary read-write permission.
  bool openForWritingNew(const char* destination, const BinaryStream* like = nullptr);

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
  // failed. Closing a stream that is not open returns true. A temporary stays until published or
  // discarded.
  bool close();

  // ---- A copy (openForWritingNew), its steps in this order ----

  // Hands every byte still held to the host and takes no more: writes after it fail. false, as
  // flush(), when the host refused them.
  bool finishWriting();

  // Lets the host start writing the data to the disk without waiting, so that a later sync of many
  // files waits for the disk once. After finishWriting(); false with lastError() on failure.
  bool startWriteBack();

  // How the copies on this copy's file system are made durable (data_barrier.h).
  DataBarrier dataBarrier();

  // The data barrier: this copy's data durable (syncData), or that of every file written on this
  // copy's file system (syncFileSystem, for DataBarrier::fileSystem only). After finishWriting().
  bool syncData();
  bool syncFileSystem();

  // Gives the copy the destination's name, never replacing: a destination that exists under any
  // spelling fails with 5, and so does one that another run is giving a copy on a file system that
  // cannot refuse it by itself. Refused while bytes are still held (before finishWriting()). False
  // with lastError() naming the cause; the temporary is then gone and the destination as it was.
  // The file stays open, for the name barrier, unless the host must close it to rename it.
  bool publish();
  bool published() const { return published_; }

  // The name barrier: makes the published copy's directory entry durable, once for a batch of
  // copies into one directory. A directory this user may write but not read is made durable
  // through the copy's own descriptor. Then close() the copy.
  bool syncPublishedName();

  // Closes the stream and deletes its unpublished temporary, keeping lastError() as it was, so that
  // an error line names what failed rather than the clean-up. A temporary that will not go stays
  // under its hidden name, which no packet processor takes.
  void discard();

  // ---- A packet read (openForReading) ----

  // True when every byte of the file as it was opened has been read and neither the file nor the
  // name it was opened by has changed since; else false with kChangedWhileMoved (or the host
  // error that kept it from being told).
  bool unchangedSinceOpened();

  // True when this process could delete the file: its directory allows it, its file system is
  // writable, and it is neither immutable nor append-only.
  bool removable();

  // Deletes the file by the name it was opened with, provided that name still names it (else
  // kChangedWhileMoved, and nothing is deleted). Open or closed, until the stream is reopened.
  bool removeOpenedFile();

  bool isOpen() const { return fd_ >= 0; }
  bool atEnd() const { return atEnd_; }
  bool failed() const { return failed_; }
  bool hardError() const { return hardError_; }

 private:
  void startOver(bool forWriting);   // closes any open file, drops its token, clears the conditions
  bool refuse();                     // failed, lastError() set by the host already; false
  bool spill();                      // writes buffer_[0, used_) to the file
  void setHardError(int hostError);  // the stream refuses a call itself: failed, hard error
  void keepHardError();              // a host call failed (lastError() set): failed, hard error
  bool finishOutput();               // flush and release the buffer before the host closes

  int fd_ = -1;
  int token_ = -1;  // what the host keeps of the file read or the temporary (host.h)
  bool temporary_ = false;
  bool published_ = false;
  bool finished_ = false;  // a copy whose every byte the host has taken
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;         // bytes held: pending output, or input not yet delivered
  std::size_t offset_ = 0;       // input: first byte of buffer_ not yet delivered
  std::uint64_t bytesRead_ = 0;  // input: bytes the host has given from this open file
  bool writing_ = false;
  bool atEnd_ = false;
  bool failed_ = false;
  bool hardError_ = false;
  ErrorCause cause_;  // what refused the stream, so later calls report the same cause

  // buffer_ is the caller's buffer, or for the length of one open file a larger one of the
  // stream's own that it reads or writes the host in (binary_stream.cc).
  void takeBuffer();
  void releaseBuffer();
  char* callerBuffer_ = nullptr;
  std::size_t callerCapacity_ = 0;
  bool ownBuffer_ = false;   // buffer_ came from platform::allocate
  std::size_t written_ = 0;  // output: bytes the host has taken from this open file
};

}  // namespace platform
