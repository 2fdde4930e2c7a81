// DOS path splitting and merging. Both '\' and '/' separate directories.
#pragma once

#include <cstddef>

namespace platform {

// Buffer sizes of the parts, terminator included.
constexpr std::size_t kMaxPath = 80;  // a whole path: 79 characters
constexpr std::size_t kMaxDrive = 3;  // "C:"
constexpr std::size_t kMaxDir = 66;   // 65 characters
constexpr std::size_t kMaxFile = 9;   // 8 characters
constexpr std::size_t kMaxExt = 5;    // 4 characters, the dot included

// Which parts a split found, as its result reports them.
enum PathFlag : unsigned {
  kWildcards = 0x01,  // '*' or '?' in the file name or extension
  kExtension = 0x02,
  kFileName = 0x04,
  kDirectory = 0x08,
  kDrive = 0x10,
  // Only in the `cut` report: the path had more than kMaxPath characters (after leading spaces)
  // and only its first kMaxPath were split.
  kPathTooLong = 0x80,
};

// Splits `path` into the parts whose buffers are non-null; each buffer must have the size above.
// Returns the PathFlag bits of the parts present. When `cut` is non-null it receives the bits of
// the parts (wanted or not) that were longer than their buffers and so were cut, plus kPathTooLong.
unsigned splitPath(const char* path, char* drive, char* dir, char* name, char* ext,
                   unsigned* cut = nullptr);

// Writes drive (with a colon, when given), dir (with a backslash appended when it ends in neither
// '\' nor '/'), name, and ext (a dot put in front when it lacks one) into `path`, a buffer of
// `size` bytes. Any part may be null or empty. Returns false, with `path` empty, when the result
// would not fit: a merged path is never cut.
bool mergePath(char* path, std::size_t size, const char* drive, const char* dir, const char* name,
               const char* ext);

}  // namespace platform
