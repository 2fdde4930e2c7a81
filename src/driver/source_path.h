// Turning a packet argument into the full source path the run keeps, or saying why it cannot be.
#pragma once

#include "platform/paths.h"

namespace ferrow {

// The working directory split as the run qualifies bare names with it.
struct WorkingDirectory {
  bool usable = false;  // false: unreadable, or too long to qualify a name within the limits
  char drive[platform::kMaxDrive] = {};
  char dir[platform::kMaxDir] = {};
};

// Reads the working directory, a backslash appended, within 67 characters.
WorkingDirectory readWorkingDirectoryParts();

enum class SourceRefusal {
  none,
  pathTooLong,        // more than 79 characters, as given or once qualified
  nameTooLong,        // file name over 8 characters or extension over 4 with the dot
  noWorkingDirectory, // a bare name, but the working directory cannot qualify it
};

// A path with a drive or a directory is used as typed; a bare name is qualified with the working
// directory. Writes the result into `path` (kMaxPath bytes) unless refused. A cut part would move
// or overwrite the wrong file, so anything that does not fit is refused, never cut.
SourceRefusal qualifySourcePath(const char* argument, const WorkingDirectory& workingDirectory,
                                char* path);

// The reason for a refusal, for the line that names the packet.
const char* refusalText(SourceRefusal refusal);

}  // namespace ferrow
