#include "transfer/durable_batch.h"

#include <cstring>
#include <utility>

#include "list/no_case_compare.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_name.h"
#include "platform/heap.h"

namespace ferrow {
DurableBatch::~DurableBatch() {
  // Nothing was named yet: each temporary goes, each source stays where it was.
  for (Waiting& entry : waiting_) entry.copy->output.discard();
}

bool DurableBatch::holds(const char* destination) const {
  for (const Waiting& entry : waiting_) {
    if (compareNoCase(destination, entry.destination) == 0) return true;
  }
  return false;
}

bool DurableBatch::accepts(const char* destination) const {
  if (waiting_.empty()) return true;
  const std::size_t length = platform::directoryPartLength(destination);
  if (length != directoryLength_) return false;
  char ours[platform::kMaxPath];
  char theirs[platform::kMaxPath];
  if (length >= sizeof ours) return false;
  std::memcpy(ours, waiting_.front().destination, length);
  std::memcpy(theirs, destination, length);
  ours[length] = theirs[length] = '\0';
  return compareNoCase(ours, theirs) == 0;
}

bool DurableBatch::add(std::size_t packet, const char* destination,
                       std::unique_ptr<PendingCopy> copy) {
  if (waiting_.empty()) {
    // One directory, one file system: what the first copy's file system needs holds for all.
    barrier_ = copy->output.dataBarrier();
    if (alone_ && barrier_ == platform::DataBarrier::fileSystem) {
      barrier_ = platform::DataBarrier::eachFile;
    }
    directoryLength_ = platform::directoryPartLength(destination);
  }
  // The disk works on a copy while the next is made: every copy where each is synced on its own
  // (unless it is the only one, synced at once), large ones where one sync of the file system
  // follows (small ones are cheaper written back together by that sync: measured, 1,000 × 64 KB
  // took a quarter longer with early write-back, 100 × 1 MB a third of the time).
  const bool early = barrier_ == platform::DataBarrier::eachFile
                         ? !alone_
                         : barrier_ == platform::DataBarrier::fileSystem &&
                               copy->bytes >= kEarlyWriteBack;
  // A write-back queue that is full may hold the call up: no line already written waits for it.
  if (early) platform::consoleHandOn();
  if (early && !copy->output.startWriteBack()) {
    printErrorLine();
    copy->output.discard();
    return false;
  }
  // Room for a whole batch at the first copy, so that no later one can meet a full vector.
  const bool room = std::strlen(destination) < platform::kMaxPath &&
                    platform::tryToGrow([&] { waiting_.reserve(kMaxCopies); });
  if (!room) {
    platform::setLastError(platform::kNoMemory);
    printErrorLine();
    copy->output.discard();
    return false;
  }
  bytes_ += copy->bytes;
  waiting_.push_back(Waiting{packet, {}, std::move(copy)});  // within the room reserved
  std::memcpy(waiting_.back().destination, destination, std::strlen(destination) + 1);
  return true;
}

void DurableBatch::makeDataDurable(DeferredConsole* console) {
  switch (barrier_) {
    case platform::DataBarrier::none:
      return;
    case platform::DataBarrier::eachFile:
      // A copy whose sync fails fails alone.
      for (Waiting& entry : waiting_) {
        if (entry.copy->output.syncData()) continue;
        if (console != nullptr) console->writingFor(entry.packet);
        printErrorLine();
        entry.copy->output.discard();
        entry.alive = false;
      }
      return;
    case platform::DataBarrier::fileSystem: {
      // One wait for the whole batch; a failure cannot be told apart between the copies, so it
      // fails them all.
      if (waiting_.front().copy->output.syncFileSystem()) return;
      const int cause = platform::lastError();
      for (Waiting& entry : waiting_) {
        if (console != nullptr) console->writingFor(entry.packet);
        entry.copy->output.discard();
        platform::setLastError(cause);
        printErrorLine();
        entry.alive = false;
      }
      return;
    }
  }
}

bool DurableBatch::deliver(DeferredConsole* console) {
  // No line already written waits through the waits for the disk.
  platform::consoleHandOn();
  makeDataDurable(console);

  // Every copy but one is closed now that its data is durable: a batch that met the descriptor
  // limit needs one more to take a name (on some file systems) and to open the directory. The one
  // kept open serves the name barrier, which may need it. A close that fails fails its copy.
  Waiting* keptOpen = nullptr;
  for (Waiting& entry : waiting_) {
    if (!entry.alive) continue;
    if (keptOpen == nullptr) {
      keptOpen = &entry;
      continue;
    }
    if (entry.copy->output.close()) continue;
    if (console != nullptr) console->writingFor(entry.packet);
    printErrorLine();
    entry.copy->output.discard();
    entry.alive = false;
  }

  // Each copy takes its name.
  Waiting* named = nullptr;  // the first that did, the kept one if it did
  for (Waiting& entry : waiting_) {
    if (!entry.alive) continue;
    if (entry.copy->output.publish()) {
      if (named == nullptr || &entry == keptOpen) named = &entry;
      continue;
    }
    if (console != nullptr) console->writingFor(entry.packet);
    printErrorLine();
    entry.alive = false;
  }

  // The names are made durable once for the directory they all lie in.
  int nameError = platform::kNoError;
  if (named != nullptr && !named->copy->output.syncPublishedName()) {
    nameError = platform::lastError();
  }
  int keptCloseError = platform::kNoError;
  if (keptOpen != nullptr && keptOpen->alive && !keptOpen->copy->output.close()) {
    keptCloseError = platform::lastError();
  }

  // Each copy is whole under its name; until the names are durable a power cut could still undo
  // them, so no source goes before.
  for (Waiting& entry : waiting_) {
    if (!entry.alive) continue;
    if (console != nullptr) console->writingFor(entry.packet);
    const int kept = nameError != platform::kNoError ? nameError
                     : &entry == keptOpen           ? keptCloseError
                                                    : platform::kNoError;
    if (kept != platform::kNoError) {
      platform::setLastError(kept);
      printCopiedButKept();
      entry.alive = false;
    } else if (!removeCopiedSource(*entry.copy)) {
      entry.alive = false;
    }
  }

  bool allDelivered = true;
  for (const Waiting& entry : waiting_) {
    if (!entry.alive) allDelivered = false;
  }
  waiting_.clear();
  bytes_ = 0;
  return allDelivered;
}

}  // namespace ferrow
