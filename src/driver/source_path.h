// Turning a packet argument into the full source path the run keeps, or saying why it cannot be.
#pragma once

#include "platform/paths.h"

namespace ferrow {

// Merges parts that each came whole from a split into a buffer of its own size, into `path`
// (kMaxPath bytes): a drive with its colon, a directory closed by a separator, a name and an
// extension with its dot. mergePath then adds nothing, and the longest such parts make a path of
// 79 characters, so the merge always fits and nothing is ever cut.
inline void mergeWholeParts(char* path, const char* drive, const char* dir, const char* name,
                            const char* ext) {
  static_assert((platform::kMaxDrive - 1) + (platform::kMaxDir - 1) + (platform::kMaxFile - 1) +
                        (platform::kMaxExt - 1) <=
                    platform::kMaxPath - 1,
                "the longest drive, directory, name and extension must make a whole path");
  platform::mergePath(path, platform::kMaxPath, drive, dir, name, ext);
}

// The working directory split as the run qualifies bare names with it.
struct WorkingDirectory {
  bool usable = false;  // false: unreadable, or too long to qualify a name within the limits
  char drive[platform::kMaxDrive] = {};
  char dir[platform::kMaxDir] = {};
};

// Reads the working directory, a backslash appended unless a separator closes it already, within
// 67 characters.
WorkingDirectory readWorkingDirectoryParts();

enum class SourceRefusal {
  none,
  emptyPath,           // no text at all: it would name the working directory
  pathTooLong,         // more than 79 characters, as given or once qualified
  nameTooLong,         // file name over 8 characters or extension over 4 with the dot
  noWorkingDirectory,  // a bare name, but the working directory cannot qualify it
};

// A path with a drive or a directory is used as typed; a bare name is qualified with the working
// directory. Writes the result into `path` (kMaxPath bytes) unless refused. A cut part would move
// or overwrite the wrong file, so anything that does not fit is refused, never cut.
SourceRefusal qualifySourcePath(const char* argument, const WorkingDirectory& workingDirectory,
                                char* path);

// The reason for a refusal, for the line that names the packet.
const char* refusalText(SourceRefusal refusal);

}  // namespace ferrow
