#include "platform/paths.h"

#include <cstring>

#include "platform/dos_name.h"

namespace platform {
namespace {

// A stretch of the path being split; never owns, never terminated.
struct Part {
  const char* begin = nullptr;
  std::size_t length = 0;
};

bool hasWildcard(Part part) {
  for (std::size_t i = 0; i < part.length; ++i) {
    if (part.begin[i] == '*' || part.begin[i] == '?') return true;
  }
  return false;
}

bool isDotOrDotDot(Part part) {
  if (part.length == 1) return part.begin[0] == '.';
  if (part.length == 2) return part.begin[0] == '.' && part.begin[1] == '.';
  return false;
}

// The length of `text`, but looking at no more than `limit` characters.
std::size_t boundedLength(const char* text, std::size_t limit) {
  std::size_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  return length;
}

// Copies `part` into `buffer` (`size` bytes, null = not wanted), keeping what fits. Returns
// `bit` when the part did not fit, so the caller can refuse instead of using the cut copy; a part
// that is not wanted is measured all the same.
unsigned storePart(Part part, char* buffer, std::size_t size, unsigned bit) {
  const std::size_t room = size - 1;
  const std::size_t kept = part.length < room ? part.length : room;
  if (buffer != nullptr) {
    if (kept > 0) std::memcpy(buffer, part.begin, kept);
    buffer[kept] = '\0';
  }
  return part.length > room ? bit : 0u;
}

std::size_t lengthOf(const char* text) { return text == nullptr ? 0 : std::strlen(text); }

}  // namespace

// The flags describe the path as given: a part cut to its buffer still counts as present, and a
// wildcard beyond the cut still counts.
unsigned splitPath(const char* path, char* drive, char* dir, char* name, char* ext, unsigned* cut) {
  if (path == nullptr) path = "";
  while (*path == ' ') ++path;
  unsigned cutBits = 0;
  std::size_t length = boundedLength(path, kMaxPath + 1);
  if (length > kMaxPath) {
    length = kMaxPath;
    cutBits |= kPathTooLong;
  }

  std::size_t pos = 0;
  Part drivePart{path, 0};
  // Only at the very start: elsewhere a colon is an ordinary character.
  if (length >= 2 && isAsciiLetter(path[0]) && path[1] == ':') {
    drivePart.length = 2;
    pos = 2;
  }

  std::size_t dirEnd = pos;
  for (std::size_t i = pos; i < length; ++i) {
    if (isDosSeparator(path[i])) dirEnd = i + 1;
  }
  // "." and ".." name directories, not files, so "OUT\.." is all directory.
  if (isDotOrDotDot(Part{path + dirEnd, length - dirEnd})) dirEnd = length;
  const Part dirPart{path + pos, dirEnd - pos};

  std::size_t extBegin = length;
  for (std::size_t i = dirEnd; i < length; ++i) {
    if (path[i] == '.') extBegin = i;
  }
  const Part namePart{path + dirEnd, extBegin - dirEnd};
  const Part extPart{path + extBegin, length - extBegin};

  unsigned found = 0;
  if (drivePart.length > 0) found |= kDrive;
  if (dirPart.length > 0) found |= kDirectory;
  if (namePart.length > 0) found |= kFileName;
  if (extPart.length > 0) found |= kExtension;
  if (hasWildcard(namePart) || hasWildcard(extPart)) found |= kWildcards;

  cutBits |= storePart(drivePart, drive, kMaxDrive, kDrive);
  cutBits |= storePart(dirPart, dir, kMaxDir, kDirectory);
  cutBits |= storePart(namePart, name, kMaxFile, kFileName);
  cutBits |= storePart(extPart, ext, kMaxExt, kExtension);
  if (cut != nullptr) *cut = cutBits;
  return found;
}

// The drive may come as split ("C:") or as a bare letter ("C"): a colon is added only when it does
// not already end in one.
bool mergePath(char* path, std::size_t size, const char* drive, const char* dir, const char* name,
               const char* ext) {
  if (path == nullptr || size == 0) return false;
  const std::size_t driveLength = lengthOf(drive);
  const std::size_t dirLength = lengthOf(dir);
  const std::size_t nameLength = lengthOf(name);
  const std::size_t extLength = lengthOf(ext);
  const bool addColon = driveLength > 0 && drive[driveLength - 1] != ':';
  const bool addBackslash = dirLength > 0 && !isDosSeparator(dir[dirLength - 1]);
  const bool addDot = extLength > 0 && ext[0] != '.';

  // Measured in full before anything is written, so a path that does not fit is refused whole.
  // Each length comes from a string in memory, so the sum cannot wrap.
  const std::size_t total = driveLength + (addColon ? 1 : 0) + dirLength + (addBackslash ? 1 : 0) +
                            nameLength + (addDot ? 1 : 0) + extLength;
  if (total >= size) {
    path[0] = '\0';
    return false;
  }

  char* out = path;
  const auto append = [&out](const char* text, std::size_t length) {
    if (length > 0) std::memmove(out, text, length);
    out += length;
  };
  append(drive, driveLength);
  if (addColon) *out++ = ':';
  append(dir, dirLength);
  if (addBackslash) *out++ = '\\';
  append(name, nameLength);
  if (addDot) *out++ = '.';
  append(ext, extLength);
  *out = '\0';
  return true;
}

}  // namespace platform
