#include "transfer/packet_move.h"

#include <cstddef>

#include "platform/binary_stream.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "transfer/copy_delivery.h"

namespace ferrow {
namespace {

// The copy moves the packet in blocks of this size, through streams buffered alike.
constexpr std::size_t kBlockSize = 1024;

}  // namespace

void printErrorLine() {
  platform::consolePrint("   %s\r\n", platform::errorText(platform::lastError()));
}

bool movePacket(const char* destination, const char* source) {
  // A rename needs no sync of the directory: after a power cut the packet is under its old name or
  // its new one, never lost, and a sync would cost every packet a wait for the disk.
  if (platform::renameFile(source, destination)) return true;
  const int error = platform::lastError();
  // Another drive needs the copy. A missing file or directory goes to the copy as well, whose
  // failed open then names what is missing.
  if (error == platform::kNoSuchFile || error == platform::kNotSameDevice) {
    return copyPacket(destination, source);
  }
  printErrorLine();  // e.g. an existing destination: never replaced on the same drive
  return false;
}

bool copyPacket(const char* destination, const char* source) {
  // A bind mount or a symbolic link can make the destination the source itself: the copy would
  // then replace the source, and deleting the source would delete the copy.
  bool same = false;
  if (!platform::sameFile(destination, source, same)) {
    printErrorLine();
    return false;
  }
  if (same) {
    platform::setLastError(platform::kPermissionDenied);
    printErrorLine();
    return false;
  }

  char inputBuffer[kBlockSize];
  char outputBuffer[kBlockSize];
  char block[kBlockSize];
  platform::BinaryStream input;
  platform::BinaryStream output;
  input.setBuffer(inputBuffer, sizeof inputBuffer);
  output.setBuffer(outputBuffer, sizeof outputBuffer);

  if (!input.openForReading(source)) {
    printErrorLine();
    return false;
  }
  // The copy grows under a hidden name and takes the destination's name only when it is whole,
  // so a packet processor polling the directory never sees a packet that is still being written.
  platform::TemporaryName temporary;
  if (!output.openForWritingNew(destination, temporary)) {
    printErrorLine();
    input.close();
    return false;
  }

  for (;;) {
    const std::size_t delivered = input.read(block, sizeof block);
    output.write(block, delivered);
    // A read error never reaches the end of the input, so it must end the loop too.
    if (input.atEnd() || input.hardError() || output.hardError()) break;
  }

  if (input.hardError() || output.hardError()) {
    printErrorLine();
    input.close();
    discardCopy(output, temporary);
    return false;
  }
  input.close();
  if (!deliverCopy(output, temporary, destination)) {
    printErrorLine();
    return false;
  }
  // The packet is delivered; a source that will not go away is left beside it, unreported.
  platform::removeFile(source);
  return true;
}

}  // namespace ferrow
