#include "transfer/packet_move.h"

#include <memory>
#include <utility>

#include "transfer/durable_batch.h"
#include "transfer/packet_run.h"
#include "transfer/pending_copy.h"

namespace ferrow {

bool movePacket(const char* destination, const char* source) {
  // A run of one: the rename where it works, else the copy, by the road every run takes.
  PacketRun run(1);
  run.startPacket();
  run.move(destination, source);
  return run.finish();
}

bool copyPacket(const char* destination, const char* source) {
  std::unique_ptr<PendingCopy> copy = newPendingCopy();
  if (!copy) {
    printErrorLine();
    return false;
  }
  if (!copyIntoTemporary(*copy, destination, source)) return false;
  DurableBatch batch(true);
  return batch.add(1, destination, std::move(copy)) && batch.deliver(nullptr);
}

}  // namespace ferrow
