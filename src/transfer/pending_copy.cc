#include "transfer/pending_copy.h"

#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/screen_texts.h"

namespace ferrow {
namespace {

bool refuse() {
  printErrorLine();
  return false;
}

}  // namespace

void printErrorLine() {
  platform::consolePrint(platform::texts::kErrorLineFormat,
                         platform::errorText(platform::lastError()));
}

std::unique_ptr<PendingCopy> newPendingCopy() {
  std::unique_ptr<PendingCopy> copy(new PendingCopy);  // null when memory is exhausted
  if (!copy) platform::setLastError(platform::kNoMemory);
  return copy;
}

bool copyIntoTemporary(PendingCopy& copy, const char* destination, const char* source) {
  // Never replaced: it may be a packet the processor has not taken yet, another packet of this run
  // with the same name, or the source itself reached through a bind mount or a link.
  bool exists = false;
  if (!platform::fileExists(destination, exists)) return refuse();
  if (exists) {
    platform::setLastError(platform::kPermissionDenied);
    return refuse();
  }

  platform::BinaryStream& input = copy.input;
  platform::BinaryStream& output = copy.output;
  input.setBuffer(copy.inputBuffer, sizeof copy.inputBuffer);
  output.setBuffer(copy.outputBuffer, sizeof copy.outputBuffer);
  if (!input.openForReading(source)) return refuse();
  // Known before the copy: a source that cannot be deleted would stay beside its copy and come
  // again on the next run.
  if (!input.removable()) return refuse();
  // The copy grows under a hidden name and takes the destination's name only when it is whole,
  // so a packet processor polling the directory never sees a packet that is still being written.
  if (!output.openForWritingNew(destination, &input)) return refuse();

  char block[kBlockSize];
  for (;;) {
    const std::size_t delivered = input.read(block, sizeof block);
    output.write(block, delivered);
    copy.bytes += delivered;
    // A read error never reaches the end of the input, so it must end the loop too.
    if (input.atEnd() || input.hardError() || output.hardError()) break;
  }
  // What is published must be the whole file that will be deleted: not one truncated, grown or
  // replaced while it was read.
  if (input.hardError() || output.hardError() || !input.unchangedSinceOpened()) {
    output.discard();
    return refuse();
  }
  input.close();
  // Every byte reaches the host now, before any barrier: a flush that fails fails this packet.
  if (!output.finishWriting()) {
    output.discard();
    return refuse();
  }
  return true;
}

void printCopiedButKept() {
  platform::consolePrint(platform::texts::kCopiedButKeptFormat,
                         platform::errorText(platform::lastError()));
}

bool removeCopiedSource(PendingCopy& copy) {
  if (copy.input.removeOpenedFile()) return true;
  printCopiedButKept();
  return false;
}

}  // namespace ferrow
