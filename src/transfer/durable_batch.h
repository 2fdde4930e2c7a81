// The one owner of the order that makes a copy's move survive a power cut, for one packet or for a
// batch of copies into one directory:
//
//   every byte of each copy handed to the host (done by copyIntoTemporary)
//   -> a barrier that makes the copies' data durable
//   -> each copy takes its name, never replacing one; its file is closed
//   -> a barrier that makes the names durable
//   -> each source deleted (if it is still the file that was copied).
//
// A crash or a power cut anywhere leaves every packet whole under its source's name or under its
// final one (at worst in both places, up to one batch of them), never only partly anywhere. A
// single packet is a batch of one, so there is one road to prove.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/data_barrier.h"
#include "platform/paths.h"
#include "transfer/deferred_console.h"
#include "transfer/pending_copy.h"

namespace ferrow {

class DurableBatch {
 public:
  // At most this many copies, or this many bytes of them, wait for one delivery.
  static constexpr std::size_t kMaxCopies = 256;
  static constexpr unsigned long long kMaxBytes = 64ull * 1024 * 1024;
  // A copy of at least this many bytes has its write-back started as soon as it is written, where
  // one sync of the file system makes the batch durable.
  static constexpr unsigned long long kEarlyWriteBack = 256ull * 1024;

  // `alone`: the run's only copy, made durable by its own sync rather than its file system's.
  explicit DurableBatch(bool alone) : alone_(alone) {}
  ~DurableBatch();  // discards the copies still waiting: their sources stay
  DurableBatch(const DurableBatch&) = delete;
  DurableBatch& operator=(const DurableBatch&) = delete;

  bool empty() const { return waiting_.empty(); }
  bool full() const { return waiting_.size() >= kMaxCopies || bytes_ >= kMaxBytes; }

  // Whether a waiting copy will take `destination` (compared as the run compares names).
  bool holds(const char* destination) const;

  // Whether `destination` lies in the directory of the batch's copies (any, when it is empty): the
  // barriers of one batch cover one directory.
  bool accepts(const char* destination) const;

  // Takes packet `packet`'s copy, which copyIntoTemporary completed. False, with the packet's line
  // printed and its temporary gone, when its write-back could not be started or there was no
  // memory to keep it waiting.
  bool add(std::size_t packet, const char* destination, std::unique_ptr<PendingCopy> copy);

  // Runs the order above for every waiting copy, printing each packet's lines while `console`
  // (when given) writes for that packet, and empties the batch. True when every copy took its name
  // durably and its source is gone.
  bool deliver(DeferredConsole* console);

 private:
  struct Waiting {
    std::size_t packet;
    char destination[platform::kMaxPath];  // no allocation, so that waiting cannot fail half way
    std::unique_ptr<PendingCopy> copy;
    bool alive = true;  // not failed at any step so far
  };

  // The barrier before the names; a copy it fails for is discarded, its line printed.
  void makeDataDurable(DeferredConsole* console);

  bool alone_;
  platform::DataBarrier barrier_ = platform::DataBarrier::eachFile;
  std::size_t directoryLength_ = 0;  // of the first copy's destination, separator included
  std::vector<Waiting> waiting_;
  unsigned long long bytes_ = 0;
};

}  // namespace ferrow
