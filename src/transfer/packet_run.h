// The moves of one run, in the driver's order. Every packet keeps the guarantee of a single move
// (at every instant its source is intact or its destination complete under its final name, and a
// poller never sees a partial packet), but copies across file systems are published a batch at a
// time, so that the waits for the disk are paid once a batch rather than once a packet: each copy
// is written into its hidden temporary (a large one has its write-back started at once); then the
// batch's data is made durable in one sync of the file system, every copy takes its name, the
// directory is synced once, and only then are the sources deleted. A crash can therefore leave up
// to one batch of packets in both places, never one in none. The console shows exactly what a
// packet-by-packet run shows, line for line; lines may appear a batch at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "transfer/deferred_console.h"
#include "transfer/pending_copy.h"

namespace ferrow {

class PacketRun {
 public:
  // At most this many copies, or this many bytes of them, wait for one publication.
  static constexpr std::size_t kBatchPackets = 256;
  static constexpr unsigned long long kBatchBytes = 64ull * 1024 * 1024;
  // A copy of at least this many bytes has its write-back started as soon as it is written.
  static constexpr unsigned long long kEarlyWriteBack = 256 * 1024;
  // The console pieces a packet may leave waiting with its batch, from its "Moving" line to its
  // last error line: room for them is taken before the packet's lines start, so that holding them
  // never needs memory that may not be there. Without that room the batch is published first.
  static constexpr std::size_t kPiecesPerPacket = 32;

  // `batched` false moves packet by packet, as a run of one packet does.
  explicit PacketRun(bool batched);
  ~PacketRun();
  PacketRun(const PacketRun&) = delete;
  PacketRun& operator=(const PacketRun&) = delete;

  // Everything the console is given from here to the next call belongs to the next packet.
  void startPacket();

  // Moves the packet whose "Moving" line was just printed: a rename at once, a copy perhaps later.
  void move(const char* destination, const char* source);

  // Publishes what is pending. True when every packet moved so far was delivered.
  bool finish();

 private:
  struct Waiting {
    std::size_t packet;
    char destination[platform::kMaxPath];
    std::unique_ptr<PendingCopy> copy;
    bool named;  // published under its final name
  };

  bool waitingFor(const char* destination) const;

  void copyInBatch(const char* destination, const char* source);
  bool startBatch();  // a console that holds the lines and room for the copies; false without memory
  void publishBatch();
  void endBatch();  // forgets the batch and shows every line held for it

  // The directory of the last source that lay on another file system than the output: its next
  // packets need no rename attempt to learn that again.
  std::string copyFrom_;
  bool batched_;
  bool allMoved_ = true;
  std::size_t packet_ = 0;  // of the packet being moved, 1-based; 0 before the first
  std::unique_ptr<DeferredConsole> console_;  // while copies wait
  std::vector<Waiting> waiting_;
  unsigned long long waitingBytes_ = 0;
};

}  // namespace ferrow
