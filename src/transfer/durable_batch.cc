#include "transfer/durable_batch.h"

#include <cstring>
#include <utility>

#include "list/no_case_compare.h"
#include "platform/dos_error.h"

namespace ferrow {
namespace {

// The length of `path`'s directory part, its closing separator included.
std::size_t directoryLength(const char* path) {
  std::size_t length = 0;
  for (std::size_t i = 0; path[i] != '\0'; ++i) {
    if (path[i] == '\\' || path[i] == '/') length = i + 1;
  }
  return length;
}

}  // namespace

DurableBatch::~DurableBatch() {
  // Nothing was named yet: each temporary goes, each source stays where it was.
  for (Waiting& entry : waiting_) entry.copy->output.discard();
}

bool DurableBatch::holds(const char* destination) const {
  for (const Waiting& entry : waiting_) {
    if (compareNoCase(destination, entry.destination.c_str()) == 0) return true;
  }
  return false;
}

bool DurableBatch::accepts(const char* destination) const {
  if (waiting_.empty()) return true;
  const std::size_t length = directoryLength(destination);
  if (length != directoryLength_) return false;
  const std::string ours = waiting_.front().destination.substr(0, length);
  const std::string theirs(destination, length);
  return compareNoCase(ours.c_str(), theirs.c_str()) == 0;
}

bool DurableBatch::add(std::size_t packet, const char* destination,
                       std::unique_ptr<PendingCopy> copy) {
  if (waiting_.empty()) {
    // One directory, one file system: what the first copy's file system needs holds for all.
    barrier_ = copy->output.dataBarrier();
    if (alone_ && barrier_ == platform::DataBarrier::fileSystem) {
      barrier_ = platform::DataBarrier::eachFile;
    }
    directoryLength_ = directoryLength(destination);
  }
  // The disk works on a copy while the next is made: every copy where each is synced on its own
  // (unless it is the only one, synced at once), large ones where one sync of the file system
  // follows (small ones are cheaper written back together by that sync: measured, 1,000 × 64 KB
  // took a quarter longer with early write-back, 100 × 1 MB a third of the time).
  const bool early = barrier_ == platform::DataBarrier::eachFile
                         ? !alone_
                         : barrier_ == platform::DataBarrier::fileSystem &&
                               copy->bytes >= kEarlyWriteBack;
  if (early && !copy->output.startWriteBack()) {
    printErrorLine();
    copy->output.discard();
    return false;
  }
  bytes_ += copy->bytes;
  waiting_.push_back(Waiting{packet, destination, std::move(copy)});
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
  makeDataDurable(console);

  // Each copy takes its name.
  Waiting* first = nullptr;
  for (Waiting& entry : waiting_) {
    if (!entry.alive) continue;
    if (entry.copy->output.publish()) {
      if (first == nullptr) first = &entry;
      continue;
    }
    if (console != nullptr) console->writingFor(entry.packet);
    printErrorLine();
    entry.alive = false;
  }

  // Every copy but the first is closed now: a batch that met the descriptor limit needs one more
  // to open its directory. The first stays open for the name barrier, which may need it.
  for (Waiting& entry : waiting_) {
    if (!entry.alive || &entry == first) continue;
    entry.closed = entry.copy->output.close();
    if (!entry.closed) entry.closeError = platform::lastError();
  }

  // The names are made durable once for the directory they all lie in.
  int nameError = platform::kNoError;
  if (first != nullptr) {
    if (!first->copy->output.syncPublishedName()) nameError = platform::lastError();
    first->closed = first->copy->output.close();
    if (!first->closed) first->closeError = platform::lastError();
  }

  // Each copy is whole under its name; until the names are durable a power cut could still undo
  // them, so no source goes before.
  for (Waiting& entry : waiting_) {
    if (!entry.alive) continue;
    if (console != nullptr) console->writingFor(entry.packet);
    if (nameError != platform::kNoError || !entry.closed) {
      platform::setLastError(nameError != platform::kNoError ? nameError : entry.closeError);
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
