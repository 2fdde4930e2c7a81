#include "transfer/packet_run.h"

#include <cstring>
#include <utility>

#include "platform/dos_error.h"
#include "platform/dos_name.h"
#include "platform/files.h"
#include "platform/heap.h"
#include "transfer/pending_copy.h"

namespace ferrow {

PacketRun::PacketRun(std::size_t packets) : batch_(packets <= 1) {}

PacketRun::~PacketRun() { finish(); }

void PacketRun::startPacket() {
  ++packet_;
  if (!console_) return;
  // Without room for this packet's lines the waiting copies are delivered now, before its
  // "Moving" line, which then goes straight to the screen.
  if (!console_->makeRoom(kPiecesPerPacket)) {
    deliverBatch();
    return;
  }
  console_->writingFor(packet_);
}

void PacketRun::move(const char* destination, const char* source) {
  // A copy of this run that waits for that name has it already, as far as this packet is
  // concerned: packet by packet, it would have taken it before this one came.
  if (batch_.holds(destination)) {
    platform::setLastError(platform::kPermissionDenied);
    printErrorLine();
    allMoved_ = false;
    return;
  }
  const std::size_t sourceDirectory = platform::directoryPartLength(source);
  const bool knownElsewhere =
      !copyFrom_.empty() && copyFrom_.compare(0, std::string::npos, source, sourceDirectory) == 0;
  if (!knownElsewhere) {
    if (platform::renameFile(source, destination)) return;
    // Another file system needs the copy; every other refusal (an existing destination, something
    // that is not a regular file, a missing source) is the packet's answer.
    if (platform::lastError() != platform::kNotSameDevice) {
      printErrorLine();
      allMoved_ = false;
      return;
    }
    if (!platform::tryToGrow([&] { copyFrom_.assign(source, sourceDirectory); })) {
      copyFrom_.clear();  // only a shortcut: the next packet tries its rename first
    }
  }
  // The copy refuses, with the same lines, whatever the rename would have refused: a destination
  // that exists, a missing source, anything but a regular file.
  copyInBatch(destination, source);
}

void PacketRun::copyInBatch(const char* destination, const char* source) {
  // The barriers of a batch cover one directory.
  if (!batch_.accepts(destination)) deliverBatch();
  // Without memory for one more waiting copy, the ones waiting are delivered, which frees theirs.
  std::unique_ptr<PendingCopy> copy = newPendingCopy();
  if (!copy && !batch_.empty()) {
    deliverBatch();
    copy = newPendingCopy();
  }
  if (!copy) {
    printErrorLine();
    allMoved_ = false;
    return;
  }
  // Held from the packet's own "Moving" line on: its later lines must come before the next one's.
  // Without the memory to hold them, the packet is delivered on its own, as soon as it is copied.
  const bool held = console_ || holdLines();
  const std::size_t mark = held ? console_->mark() : 0;
  bool copied = copyIntoTemporary(*copy, destination, source);
  if (held && !copied && platform::lastError() == platform::kTooManyOpenFiles &&
      !batch_.empty()) {
    // Every waiting copy holds its file open: delivering them frees the descriptors. The failed
    // attempt's line is taken back, since the packet is tried once more.
    console_->dropFrom(mark);
    deliverBatch();
    holdLines();
    copy = newPendingCopy();
    if (copy) {
      copied = copyIntoTemporary(*copy, destination, source);
    } else {
      printErrorLine();
    }
  }
  if (!copied || !batch_.add(packet_, destination, std::move(copy))) {
    allMoved_ = false;
    return;
  }
  if (batch_.full() || !console_) deliverBatch();
}

bool PacketRun::holdLines() {
  console_.reset(new DeferredConsole);  // null when memory is exhausted (heap.h)
  if (console_ && console_->makeRoom(kPiecesPerPacket)) {
    console_->writingFor(packet_);
    return true;
  }
  console_.reset();
  return false;
}

void PacketRun::deliverBatch() {
  if (!batch_.empty() && !batch_.deliver(console_.get())) allMoved_ = false;
  if (!console_) return;
  // Every line held for the batch, and for the packet under way, is shown now.
  console_->writingFor(packet_);
  console_->releaseBefore(packet_ + 1);
  console_.reset();
}

bool PacketRun::finish() {
  deliverBatch();
  return allMoved_;
}

}  // namespace ferrow
