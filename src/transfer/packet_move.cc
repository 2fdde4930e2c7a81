#include "transfer/packet_move.h"

#include <cstddef>

#include "platform/binary_stream.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/files.h"

namespace ferrow {
namespace {

// The copy moves the packet in blocks of this size, through streams buffered alike.
constexpr std::size_t kBlockSize = 1024;

// Prints the error line and says the packet was not delivered.
bool refuse() {
  printErrorLine();
  return false;
}

}  // namespace

void printErrorLine() {
  platform::consolePrint("   %s\r\n", platform::errorText(platform::lastError()));
}

bool movePacket(const char* destination, const char* source) {
  // A rename needs no sync of the directory: after a power cut the packet is under its old name or
  // its new one, never lost, and a sync would cost every packet a wait for the disk.
  if (platform::renameFile(source, destination)) return true;
  // Another drive needs the copy; every other refusal (an existing destination, something that is
  // not a regular file, a missing source) is the packet's answer.
  if (platform::lastError() == platform::kNotSameDevice) return copyPacket(destination, source);
  return refuse();
}

bool copyPacket(const char* destination, const char* source) {
  // Never replaced: it may be a packet the processor has not taken yet, another packet of this run
  // with the same name, or the source itself reached through a bind mount or a link.
  bool exists = false;
  if (!platform::fileExists(destination, exists)) return refuse();
  if (exists) {
    platform::setLastError(platform::kPermissionDenied);
    return refuse();
  }

  char inputBuffer[kBlockSize];
  char outputBuffer[kBlockSize];
  char block[kBlockSize];
  platform::BinaryStream input;
  platform::BinaryStream output;
  input.setBuffer(inputBuffer, sizeof inputBuffer);
  output.setBuffer(outputBuffer, sizeof outputBuffer);

  if (!input.openForReading(source)) return refuse();
  // Known before the copy: a source that cannot be deleted would stay beside its copy and come
  // again on the next run.
  if (!input.removable()) return refuse();
  // The copy grows under a hidden name and takes the destination's name only when it is whole,
  // so a packet processor polling the directory never sees a packet that is still being written.
  if (!output.openForWritingNew(destination)) return refuse();

  for (;;) {
    const std::size_t delivered = input.read(block, sizeof block);
    output.write(block, delivered);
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
  if (!output.publish()) return refuse();
  if (!input.removeOpenedFile()) {
    platform::consolePrint("   Copied, but the source stays: %s\r\n",
                           platform::errorText(platform::lastError()));
    return false;
  }
  return true;
}

}  // namespace ferrow
