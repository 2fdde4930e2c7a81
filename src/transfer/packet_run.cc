#include "transfer/packet_run.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "list/no_case_compare.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "transfer/packet_move.h"

namespace ferrow {

PacketRun::PacketRun(bool batched) : batched_(batched) {}

PacketRun::~PacketRun() { finish(); }

void PacketRun::startPacket() {
  ++packet_;
  if (!console_) return;
  // Without room for this packet's lines the waiting copies are published now, before its
  // "Moving" line, which then goes straight to the screen.
  if (!console_->makeRoom(kPiecesPerPacket)) {
    publishBatch();
    return;
  }
  console_->writingFor(packet_);
}

void PacketRun::move(const char* destination, const char* source) {
  if (!batched_) {
    if (!movePacket(destination, source)) allMoved_ = false;
    return;
  }
  const char* nameStart = std::strrchr(source, '\\');
  const char* slash = std::strrchr(source, '/');
  if (slash != nullptr && (nameStart == nullptr || slash > nameStart)) nameStart = slash;
  const std::size_t directoryLength = nameStart == nullptr ? 0 : nameStart - source + 1;
  const bool knownElsewhere =
      !copyFrom_.empty() && copyFrom_.compare(0, std::string::npos, source, directoryLength) == 0;
  if (!knownElsewhere) {
    if (platform::renameFile(source, destination)) return;
    if (platform::lastError() != platform::kNotSameDevice) {
      printErrorLine();
      allMoved_ = false;
      return;
    }
    try {
      copyFrom_.assign(source, directoryLength);
    } catch (const std::bad_alloc&) {
      copyFrom_.clear();  // only a shortcut: the next packet tries its rename first
    }
  }
  // The copy refuses, with the same lines, whatever the rename would have refused: a destination
  // that exists, a missing source, anything but a regular file.
  copyInBatch(destination, source);
}

bool PacketRun::waitingFor(const char* destination) const {
  for (const Waiting& entry : waiting_) {
    if (compareNoCase(destination, entry.destination) == 0) return true;
  }
  return false;
}

void PacketRun::copyInBatch(const char* destination, const char* source) {
  // A packet of this run that waits for that name has it already, as far as this one is
  // concerned: packet by packet, it would have taken it before this one came.
  if (waitingFor(destination)) {
    platform::setLastError(platform::kPermissionDenied);
    printErrorLine();
    allMoved_ = false;
    return;
  }
  // Without memory for one more waiting copy, the ones waiting are published and this packet is
  // copied on its own, as a packet-by-packet run would.
  std::unique_ptr<PendingCopy> copy(new (std::nothrow) PendingCopy);
  // Held from the packet's own "Moving" line on: its later lines must come before the next one's.
  if (!copy || (!console_ && !startBatch())) {
    publishBatch();
    if (!copyPacket(destination, source)) allMoved_ = false;
    return;
  }
  const std::size_t mark = console_->mark();
  bool copied = copyIntoTemporary(*copy, destination, source);
  if (!copied && platform::lastError() == platform::kTooManyOpenFiles && !waiting_.empty()) {
    // Every waiting copy holds its file open: publishing them frees the descriptors. The failed
    // attempt's line is taken back, since the packet is tried once more.
    console_->dropFrom(mark);
    publishBatch();
    if (!startBatch()) {
      if (!copyPacket(destination, source)) allMoved_ = false;
      return;
    }
    copied = copyIntoTemporary(*copy, destination, source);
  }
  if (!copied) {
    allMoved_ = false;
    return;
  }
  // A large copy's write-back starts now, so that the disk works while the next is copied; small
  // ones are cheaper written back together by the batch's one sync than submitted one by one
  // (measured: 1,000 × 64 KB took a quarter longer with early write-back, 100 × 1 MB a third of
  // the time).
  if (copy->bytes >= kEarlyWriteBack && !copy->output.startWriteBack()) {
    printErrorLine();
    copy->output.discard();
    allMoved_ = false;
    return;
  }
  waitingBytes_ += copy->bytes;
  // Within the room startBatch() took: no allocation.
  waiting_.push_back(Waiting{packet_, {}, std::move(copy), false});
  std::snprintf(waiting_.back().destination, sizeof waiting_.back().destination, "%s", destination);
  if (waiting_.size() >= kBatchPackets || waitingBytes_ >= kBatchBytes) publishBatch();
}

void PacketRun::publishBatch() {
  if (waiting_.empty()) {
    console_.reset();
    return;
  }
  // The data of every copy reaches the disk in one wait, before any of them takes its name; a
  // failure there cannot be told apart between the copies, so it fails them all.
  if (!waiting_.front().copy->output.syncFileSystem()) {
    const int cause = platform::lastError();
    for (Waiting& entry : waiting_) {
      console_->writingFor(entry.packet);
      entry.copy->output.discard();
      platform::setLastError(cause);
      printErrorLine();
    }
    allMoved_ = false;
    endBatch();
    return;
  }
  // Each copy takes its name; the directory entries are made durable once for all of them.
  Waiting* firstNamed = nullptr;
  for (Waiting& entry : waiting_) {
    console_->writingFor(entry.packet);
    entry.named = entry.copy->output.publish(platform::EntrySync::later);
    if (entry.named) {
      if (firstNamed == nullptr) firstNamed = &entry;
    } else {
      printErrorLine();
      allMoved_ = false;
    }
  }
  // One directory holds them all: the output directory of the run.
  bool durable = true;
  int syncError = platform::kNoError;
  if (firstNamed != nullptr && !firstNamed->copy->output.syncPublishedEntry()) {
    durable = false;
    syncError = platform::lastError();
  }
  for (Waiting& named : waiting_) {
    if (!named.named) continue;
    Waiting* entry = &named;
    console_->writingFor(entry->packet);
    if (!durable) {
      // Until the directory is synced a power cut can undo the names, so every source stays.
      platform::setLastError(syncError);
      printErrorLine();
      allMoved_ = false;
    } else if (!removeCopiedSource(*entry->copy)) {
      allMoved_ = false;
    }
  }
  endBatch();
}

void PacketRun::endBatch() {
  waiting_.clear();
  waitingBytes_ = 0;
  console_->writingFor(packet_);
  console_->releaseBefore(packet_ + 1);
  console_.reset();
}

bool PacketRun::startBatch() {
  console_.reset(new (std::nothrow) DeferredConsole);
  if (console_ && console_->makeRoom(kPiecesPerPacket)) {
    try {
      waiting_.reserve(kBatchPackets);
      console_->writingFor(packet_);
      return true;
    } catch (const std::bad_alloc&) {
    }
  }
  console_.reset();
  return false;
}

bool PacketRun::finish() {
  publishBatch();
  return allMoved_;
}

}  // namespace ferrow
