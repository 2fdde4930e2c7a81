// Moving one packet file into place, byte for byte: by rename where the file system can, by copy
// and delete where it cannot. Every failure prints one error line on the console.
#pragma once

namespace ferrow {

// Moves `source` to `destination` (both DOS paths of at most 79 characters). Returns true when
// the packet was delivered and its source is gone. False leaves the source where it was (and, in
// the one case its line names, a complete copy beside it).
bool movePacket(const char* destination, const char* source);

// The copy-and-delete half of movePacket, for when a rename cannot do the job. The copy grows under
// a hidden temporary name beside the destination and takes the destination's name, never
// replacing one, only once it is on the disk; the source is deleted only after that, and only if
// it is still the file that was copied. An existing destination (which includes the source itself
// reached by another path) is refused with 5 and neither file is touched.
bool copyPacket(const char* destination, const char* source);

}  // namespace ferrow
