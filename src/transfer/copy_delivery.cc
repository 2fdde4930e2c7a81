#include "transfer/copy_delivery.h"

#include "platform/dos_error.h"

namespace ferrow {

bool deliverCopy(platform::BinaryStream& output, const platform::TemporaryName& temporary,
                 const char* destination) {
  // The bytes reach the disk before the name does: no crash can leave the name on a file whose
  // data was never written. A close that fails may have lost data too.
  if (!output.sync() || !output.close() ||
      !platform::replaceWithTemporary(temporary, destination)) {
    discardCopy(output, temporary);
    return false;
  }
  return platform::syncDirectoryOf(destination);
}

void discardCopy(platform::BinaryStream& output, const platform::TemporaryName& temporary) {
  const int cause = platform::lastError();
  output.close();
  // A temporary file that will not go is left behind under its hidden name, which no packet
  // processor takes; it is never reported, since the packet's own failure is what counts.
  platform::removeTemporary(temporary);
  platform::setLastError(cause);
}

}  // namespace ferrow
