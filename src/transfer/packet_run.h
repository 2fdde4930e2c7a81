// The moves of one run, in the driver's order. A packet is renamed where the file system can do
// it; otherwise it is copied into a hidden temporary and waits in a batch (durable_batch.h), which
// is delivered when it is full, when a copy for another directory comes, or at the end of the run:
// so the waits for the disk are paid once a batch rather than once a packet. Every packet keeps the
// guarantee of a single move: at every instant, a power cut included, its source is intact or its
// copy complete under its final name, and a poller never sees a partial packet. A crash can leave
// up to one batch of packets in both places, never one in none. The console shows exactly what a
// packet-by-packet run shows, line for line; lines may appear a batch at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "transfer/deferred_console.h"
#include "transfer/durable_batch.h"

namespace ferrow {

class PacketRun {
 public:
  // `packets`: how many the run will move; a run of one makes its copy durable on its own.
  explicit PacketRun(std::size_t packets);
  ~PacketRun();
  PacketRun(const PacketRun&) = delete;
  PacketRun& operator=(const PacketRun&) = delete;

  // Everything the console is given from here to the next call belongs to the next packet.
  void startPacket();

  // Moves the packet whose "Moving" line was just printed: a rename at once, a copy perhaps later.
  void move(const char* destination, const char* source);

  // Delivers what is waiting. True when every packet moved so far was delivered.
  bool finish();

 private:
  void copyInBatch(const char* destination, const char* source);
  void deliverBatch();

  // The directory of the last source whose rename said it lay on another file system than the
  // output: its next packets need no rename attempt to learn that again.
  std::string copyFrom_;
  bool allMoved_ = true;
  std::size_t packet_ = 0;  // of the packet being moved, 1-based; 0 before the first
  std::unique_ptr<DeferredConsole> console_;  // while copies wait
  DurableBatch batch_;
};

}  // namespace ferrow
