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

}  // namespace

void printErrorLine() { platform::consolePrint("   %s\r\n", platform::errorText(platform::lastError())); }

bool movePacket(const char* destination, const char* source) {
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
  if (!output.openForWriting(destination)) {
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

  // The last bytes reach the file only on the flush; a failure there is as bad as one in a write,
  // and the source must not be deleted after it.
  const bool copied = !input.hardError() && !output.hardError() && output.flush();
  if (!copied) {
    printErrorLine();
    input.close();
    output.close();
    platform::removeFile(destination);
    return false;
  }
  input.close();
  if (!output.close()) {
    printErrorLine();
    platform::removeFile(destination);
    return false;
  }
  // The packet is delivered; a source that will not go away is left beside it, unreported.
  platform::removeFile(source);
  return true;
}

}  // namespace ferrow
