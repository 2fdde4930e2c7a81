// Path splitting and merging with any bytes: no buffer is overrun or over-read (every buffer is a
// heap block of exactly its size, so AddressSanitizer sees one byte too far), the flags and cut
// bits agree with the parts, and a merge is whole or refused.
//
// Input: NUL-separated pieces. The first is the path to split; the next four are the drive,
// directory, name and extension to merge (a missing piece, or one that is the single byte 0xFF,
// is passed as null).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/paths.h"

namespace {

using platform::kDirectory;
using platform::kDrive;
using platform::kExtension;
using platform::kFileName;
using platform::kPathTooLong;
using platform::kWildcards;

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "path fuzzer: %s\n", what);
  std::abort();
}

// A NUL-terminated copy of `text` in a block of exactly its size, so a read past the terminator
// is caught.
std::unique_ptr<char[]> exactCopy(const std::string& text) {
  std::unique_ptr<char[]> copy(new char[text.size() + 1]);
  std::memcpy(copy.get(), text.c_str(), text.size() + 1);
  return copy;
}

// A buffer of exactly `size` bytes filled with a byte no split writes, so an unterminated part
// shows as a read past the block.
std::unique_ptr<char[]> poisonedBuffer(std::size_t size) {
  std::unique_ptr<char[]> buffer(new char[size]);
  std::memset(buffer.get(), 0x7F, size);
  return buffer;
}

bool hasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

bool isSeparator(char c) { return c == '\\' || c == '/'; }

struct Split {
  unsigned found = 0;
  unsigned cut = 0;
  std::string drive, dir, name, ext;
};

constexpr std::size_t kPartSizes[4] = {platform::kMaxDrive, platform::kMaxDir, platform::kMaxFile,
                                       platform::kMaxExt};
constexpr unsigned kPartBits[4] = {kDrive, kDirectory, kFileName, kExtension};

// Splits `path` asking for the parts in `wanted` (bit i: part i), each part into a buffer of
// exactly its size.
Split splitInto(const char* path, unsigned wanted, bool withCut) {
  std::unique_ptr<char[]> buffers[4];
  for (int i = 0; i < 4; ++i) {
    if ((wanted & (1u << i)) != 0) buffers[i] = poisonedBuffer(kPartSizes[i]);
  }
  Split split;
  split.found = platform::splitPath(path, buffers[0].get(), buffers[1].get(), buffers[2].get(),
                                    buffers[3].get(), withCut ? &split.cut : nullptr);
  std::string* parts[4] = {&split.drive, &split.dir, &split.name, &split.ext};
  for (int i = 0; i < 4; ++i) {
    if (buffers[i] == nullptr) continue;
    const std::size_t length = strnlen(buffers[i].get(), kPartSizes[i]);
    require(length < kPartSizes[i], "a part is not terminated within its buffer");
    parts[i]->assign(buffers[i].get(), length);
  }
  return split;
}

void checkSplit(const std::string& pathText) {
  const std::unique_ptr<char[]> path = exactCopy(pathText);
  const Split all = splitInto(path.get(), 0xF, true);

  // Which buffers are asked for changes nothing the split reports.
  for (unsigned wanted = 0; wanted < 16; ++wanted) {
    const Split some = splitInto(path.get(), wanted, (wanted & 1) == 0);
    require(some.found == all.found, "the flags depend on which parts were asked for");
    if ((wanted & 1) == 0) require(some.cut == all.cut, "the cut report depends on the parts");
    const std::string* mine[4] = {&some.drive, &some.dir, &some.name, &some.ext};
    const std::string* full[4] = {&all.drive, &all.dir, &all.name, &all.ext};
    for (int i = 0; i < 4; ++i) {
      if ((wanted & (1u << i)) != 0) require(*mine[i] == *full[i], "a part depends on the others");
    }
  }

  const std::string* parts[4] = {&all.drive, &all.dir, &all.name, &all.ext};
  for (int i = 0; i < 4; ++i) {
    const bool present = (all.found & kPartBits[i]) != 0;
    require(present == !parts[i]->empty(), "a part's flag disagrees with the part");
    if ((all.cut & kPartBits[i]) != 0) {
      require(present, "a part that is absent was reported cut");
      require(parts[i]->size() == kPartSizes[i] - 1, "a cut part does not fill its buffer");
    }
  }
  require((all.cut & ~(kDrive | kDirectory | kFileName | kExtension | kPathTooLong)) == 0,
          "the cut report has a bit that names no part");
  require((all.found & ~(kDrive | kDirectory | kFileName | kExtension | kWildcards)) == 0,
          "the flags have a bit that names no part");
  if (hasWildcard(all.name) || hasWildcard(all.ext)) {
    require((all.found & kWildcards) != 0, "a wildcard in the name went unreported");
  }
  if ((all.cut & (kFileName | kExtension)) == 0 && (all.found & kWildcards) != 0) {
    require(hasWildcard(all.name) || hasWildcard(all.ext),
            "a wildcard was reported that is not there");
  }
  if (!all.drive.empty()) require(all.drive.size() == 2 && all.drive[1] == ':', "drive is not X:");
  if (!all.ext.empty()) require(all.ext[0] == '.', "the extension does not start with its dot");
  for (const std::string* part : {&all.name, &all.ext}) {
    for (const char c : *part) require(!isSeparator(c), "a separator in the name or extension");
  }

  // Nothing cut: the parts are the path itself, after its leading spaces, within kMaxPath.
  std::size_t start = 0;
  while (start < pathText.size() && pathText[start] == ' ') ++start;
  const std::size_t considered = pathText.size() - start;
  require(((all.cut & kPathTooLong) != 0) == (considered > platform::kMaxPath),
          "the long-path bit disagrees with the path's length");
  if ((all.cut & ~kPathTooLong) == 0) {
    const std::string whole = all.drive + all.dir + all.name + all.ext;
    require(whole == pathText.substr(start, platform::kMaxPath),
            "the parts do not make up the path");

    // Merging the parts back gives the path, and splitting that gives the parts again, unless
    // a directory ending in "." or ".." gets its backslash or the path needs every byte.
    const bool dirEndsInSeparator = all.dir.empty() || isSeparator(all.dir.back());
    char merged[platform::kMaxPath];
    const bool fits = platform::mergePath(merged, sizeof merged, all.drive.c_str(), all.dir.c_str(),
                                          all.name.c_str(), all.ext.c_str());
    if (dirEndsInSeparator) {
      require(fits == (whole.size() < platform::kMaxPath), "the split parts did not merge back");
      if (fits) {
        require(whole == merged, "the split parts merged into another path");
        const Split again = splitInto(merged, 0xF, true);
        require(again.found == all.found && again.cut == 0 && again.drive == all.drive &&
                    again.dir == all.dir && again.name == all.name && again.ext == all.ext,
                "splitting the merged path did not give the parts back");
      }
    }
  }
}

// What a merge must produce, from the rules in paths.h.
std::string expectedMerge(const char* drive, const char* dir, const char* name, const char* ext) {
  std::string out;
  if (drive != nullptr && *drive != '\0') {
    out += drive;
    if (out.back() != ':') out += ':';
  }
  if (dir != nullptr && *dir != '\0') {
    out += dir;
    if (!isSeparator(out.back())) out += '\\';
  }
  if (name != nullptr) out += name;
  if (ext != nullptr && *ext != '\0') {
    if (ext[0] != '.') out += '.';
    out += ext;
  }
  return out;
}

void checkMerge(const char* drive, const char* dir, const char* name, const char* ext) {
  const std::string expected = expectedMerge(drive, dir, name, ext);
  for (std::size_t size = 0; size <= 100; ++size) {
    std::unique_ptr<char[]> buffer = poisonedBuffer(size == 0 ? 1 : size);
    const bool fits = platform::mergePath(buffer.get(), size, drive, dir, name, ext);
    if (size == 0) {
      require(!fits, "a merge into no room succeeded");
      require(buffer[0] == 0x7F, "a merge wrote into a buffer of size 0");
      continue;
    }
    const std::size_t length = strnlen(buffer.get(), size);
    require(length < size, "a merged path is not terminated within its buffer");
    require(fits == (expected.size() < size),
            "a merge fitted when it should not, or not when it should");
    if (fits) {
      require(expected == buffer.get(), "a merge wrote another path");
    } else {
      require(length == 0, "a refused merge left text behind");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      pieces.emplace_back();
    } else {
      pieces.back() += static_cast<char>(data[i]);
    }
  }
  checkSplit(pieces[0]);
  require(platform::splitPath(nullptr, nullptr, nullptr, nullptr, nullptr) == 0,
          "a null path has parts");

  std::unique_ptr<char[]> parts[4];
  for (std::size_t i = 0; i < 4; ++i) {
    if (i + 1 < pieces.size() && pieces[i + 1] != "\xFF") parts[i] = exactCopy(pieces[i + 1]);
  }
  checkMerge(parts[0].get(), parts[1].get(), parts[2].get(), parts[3].get());
  return 0;
}
