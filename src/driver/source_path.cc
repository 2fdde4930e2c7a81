/*
 * Turns a packet argument into the path the run will open, or into a reason to refuse it. The
 * working directory is read and split once, then passed in for each argument; only a bare file
 * name is joined to it.
 */
#include "driver/source_path.h"

#include <cstring>

#include "platform/dos_name.h"
#include "platform/screen_texts.h"
#include "platform/working_directory.h"

namespace ferrow {
namespace {

// The working directory with its backslash must leave room for a name in a 79-character path.
constexpr std::size_t kMaxWorkingDirectory = 67;

}  // namespace

WorkingDirectory readWorkingDirectoryParts() {
  WorkingDirectory result;
  char text[kMaxWorkingDirectory + 1];
  // One byte short of the buffer leaves room for the backslash.
  if (!platform::readWorkingDirectory(text, sizeof text - 1)) return result;
  std::size_t length = std::strlen(text);
  if (length == 0) return result;
  if (!platform::isDosSeparator(text[length - 1])) {
    text[length++] = '\\';
    text[length] = '\0';
  }
  unsigned cut = 0;
  platform::splitPath(text, result.drive, result.dir, nullptr, nullptr, &cut);
  result.usable = (cut & (platform::kDrive | platform::kDirectory | platform::kPathTooLong)) == 0;
  return result;
}

SourceRefusal qualifySourcePath(const char* argument, const WorkingDirectory& workingDirectory,
                                char* path) {
  if (*argument == '\0') return SourceRefusal::emptyPath;
  char name[platform::kMaxFile];
  char ext[platform::kMaxExt];
  unsigned cut = 0;
  const unsigned found = platform::splitPath(argument, nullptr, nullptr, name, ext, &cut);
  // A path with a drive or directory is copied as typed, so OUT\A.PKT stays relative. The caller's
  // buffer must hold kMaxPath bytes, terminator included.
  if ((found & (platform::kDirectory | platform::kDrive)) != 0) {
    if (std::strlen(argument) >= platform::kMaxPath) return SourceRefusal::pathTooLong;
    if ((cut & (platform::kFileName | platform::kExtension)) != 0) {
      return SourceRefusal::nameTooLong;
    }
    std::memcpy(path, argument, std::strlen(argument) + 1);
    return SourceRefusal::none;
  }
  if ((cut & platform::kPathTooLong) != 0) return SourceRefusal::pathTooLong;
  if ((cut & (platform::kFileName | platform::kExtension)) != 0) return SourceRefusal::nameTooLong;
  // Checked last, so an unusable working directory refuses bare names only.
  if (!workingDirectory.usable) return SourceRefusal::noWorkingDirectory;
  mergeWholeParts(path, workingDirectory.drive, workingDirectory.dir, name, ext);
  return SourceRefusal::none;
}

const char* refusalText(SourceRefusal refusal) {
  switch (refusal) {
    case SourceRefusal::none:
      break;
    case SourceRefusal::emptyPath:
      return platform::texts::kEmptyPath;
    case SourceRefusal::pathTooLong:
      return platform::texts::kPathTooLong;
    case SourceRefusal::nameTooLong:
      return platform::texts::kNameTooLong;
    case SourceRefusal::noWorkingDirectory:
      return platform::texts::kNoWorkingDirectory;
  }
  // Reached for none, which has no text.
  return "";
}

}  // namespace ferrow
