#include "transfer/packet_run.h"

#include <cstring>
#include <new>
#include <utility>

#include "platform/dos_error.h"
#include "platform/files.h"
#include "transfer/pending_copy.h"

namespace ferrow {
namespace {

// The length of `path`'s directory part, its closing separator included.
std::size_t directoryLength(const char* path) {
  const char* backslash = std::strrchr(path, '\\');
  const char* slash = std::strrchr(path, '/');
  const char* last = backslash == nullptr || (slash != nullptr && slash > backslash) ? slash
                                                                                    : backslash;
  return last == nullptr ? 0 : static_cast<std::size_t>(last - path) + 1;
}

std::unique_ptr<PendingCopy> newPendingCopy() {
  return std::unique_ptr<PendingCopy>(new (std::nothrow) PendingCopy);
}

}  // namespace

PacketRun::PacketRun(std::size_t packets) : batch_(packets <= 1) {}

PacketRun::~PacketRun() { finish(); }

void PacketRun::startPacket() {
  ++packet_;
  if (console_) console_->writingFor(packet_);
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
  const std::size_t sourceDirectory = directoryLength(source);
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
    copyFrom_.assign(source, sourceDirectory);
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
    platform::setLastError(platform::kNoMemory);
    printErrorLine();
    allMoved_ = false;
    return;
  }
  // Held from the packet's own "Moving" line on: its later lines must come before the next one's.
  if (!console_) {
    console_ = std::make_unique<DeferredConsole>();
    console_->writingFor(packet_);
  }
  const std::size_t mark = console_->mark();
  bool copied = copyIntoTemporary(*copy, destination, source);
  if (!copied && platform::lastError() == platform::kTooManyOpenFiles && !batch_.empty()) {
    // Every waiting copy holds its file open: delivering them frees the descriptors. The failed
    // attempt's line is taken back, since the packet is tried once more.
    console_->dropFrom(mark);
    deliverBatch();
    console_ = std::make_unique<DeferredConsole>();
    console_->writingFor(packet_);
    copy = newPendingCopy();
    if (copy) {
      copied = copyIntoTemporary(*copy, destination, source);
    } else {
      platform::setLastError(platform::kNoMemory);
      printErrorLine();
    }
  }
  if (!copied || !batch_.add(packet_, destination, std::move(copy))) {
    allMoved_ = false;
    return;
  }
  if (batch_.full()) deliverBatch();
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
