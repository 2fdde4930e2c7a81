// The steps of one packet's copy across file systems, shared by the packet-by-packet move and the
// batched one: the copy into a hidden temporary, and the delete of the source once the copy has
// taken its name. Each step that fails prints the packet's error line.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/binary_stream.h"
#include "platform/heap.h"

namespace ferrow {

// The copy moves a packet in blocks of this size, through streams buffered alike.
constexpr std::size_t kBlockSize = 1024;

// One packet's streams from its copy to the delete of its source.
struct PendingCopy : platform::HeapObject {
  char inputBuffer[kBlockSize];
  char outputBuffer[kBlockSize];
  platform::BinaryStream input;
  platform::BinaryStream output;
  unsigned long long bytes = 0;  // copied so far
};

// A new copy's buffers and streams; null, with lastError() set to "Cannot allocate memory", when
// memory is exhausted (heap.h).
std::unique_ptr<PendingCopy> newPendingCopy();

// Copies `source` into a new hidden temporary beside `destination`, checking first that the
// destination does not exist under any spelling and that the source could be deleted, and after
// that the source did not change while it was read. True with every byte of the copy handed to the
// host (`copy.output` finished, its temporary open, ready for its data barrier); false with the
// line printed, the temporary gone, the source as it was.
bool copyIntoTemporary(PendingCopy& copy, const char* destination, const char* source);

// Deletes the source of a copy that has taken its name, if it is still the file that was copied.
// False with the line printed: the packet is then in both places.
bool removeCopiedSource(PendingCopy& copy);

// Prints the error line for the platform's current error number.
void printErrorLine();

// Prints the line of a packet whose copy is in place but whose source stays, naming the platform's
// current error number.
void printCopiedButKept();

}  // namespace ferrow
