#include "transfer/packet_move.h"

#include "platform/dos_error.h"
#include "platform/files.h"
#include "transfer/pending_copy.h"

namespace ferrow {

bool movePacket(const char* destination, const char* source) {
  // A rename needs no sync of the directory: after a power cut the packet is under its old name or
  // its new one, never lost, and a sync would cost every packet a wait for the disk.
  if (platform::renameFile(source, destination)) return true;
  // Another drive needs the copy; every other refusal (an existing destination, something that is
  // not a regular file, a missing source) is the packet's answer.
  if (platform::lastError() == platform::kNotSameDevice) return copyPacket(destination, source);
  printErrorLine();
  return false;
}

bool copyPacket(const char* destination, const char* source) {
  PendingCopy copy;
  if (!copyIntoTemporary(copy, destination, source)) return false;
  if (!copy.output.publish()) {
    printErrorLine();
    return false;
  }
  return removeCopiedSource(copy);
}

}  // namespace ferrow
