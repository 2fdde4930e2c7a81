#include "platform/posix/any_spelling.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_name.h"
#include "platform/host_failure.h"
#include "platform/posix/allocation_failure.h"
#include "platform/posix/host_calls.h"

namespace platform {
namespace {

// A name with at most this many letters is looked for under each of its spellings (a stat for each
// of 2^letters, a few microseconds apiece) rather than in its directory's names: a packet's name,
// "00AB0001.PKT", has five, and reading a directory of 5,000 entries costs about 2 ms of kernel
// time, more than a whole move. The first lookups of a run in a directory do so; later ones read
// its names once, which then answer every lookup of the run.
constexpr unsigned kMostLettersToProbe = 6;
constexpr unsigned kMostProbedLookups = 16;
constexpr std::size_t kMostLettersInADosName = 11;

// Those lookups read a small directory's names instead, afresh each time, so that the answer is as
// new as the stats' would be: a directory of one block (its size when held) takes an open, two
// reads and a close, while the stats of a name the kernel has not looked up before cost about 5
// microseconds apiece here, 8 to 64 of them for a packet's name. A name of one or two letters has
// at most four spellings, fewer calls than the read. A directory whose read finds more names than
// a block holds (a file system that shows no true size for directories) is probed from then on.
// A copy's two lookups of one name are probed both times (SpellingLookup): the second stats find
// the absent names in the kernel's memory at about a microsecond apiece, and two reads of the
// directory cost more than that on a disk here.
constexpr off_t kMostBytesToRead = 4096;
constexpr unsigned kFewestLettersToRead = 3;
constexpr std::size_t kMostNamesToRead = 256;

unsigned letterCount(const std::string& name) {
  unsigned letters = 0;
  for (const char c : name) letters += isAsciiLetter(c) ? 1 : 0;
  return letters;
}

// Sets `exists` to whether `name` under any spelling of its letters a to z is an entry of
// `directory`, asking for every spelling in turn. False with lastError() set when one cannot be
// asked.
bool probeEverySpelling(const HeldDirectory& directory, const std::string& name, bool& exists) {
  exists = false;
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (isAsciiLetter(name[i])) letters.push_back(i);
  }
  // A DOS name has at most 11 letters; a longer name is no name this program gives a file.
  if (letters.size() > kMostLettersInADosName) return failWithHostError(ENAMETOOLONG);
  std::string spelling = name;
  for (unsigned long mask = 0; mask < (1ul << letters.size()); ++mask) {
    for (std::size_t k = 0; k < letters.size(); ++k) {
      const char c = name[letters[k]];
      spelling[letters[k]] = (mask >> k & 1) != 0 ? upperAscii(c) : lowerAscii(c);
    }
    struct stat status {};
    if (sys::statAt(directory.fd, spelling.c_str(), status, AT_SYMLINK_NOFOLLOW) == 0) {
      exists = true;
      return true;
    }
    if (errno != ENOENT) return failWithHostError(errno);
  }
  return true;
}

// Sets `exists` to whether `name` under any spelling is among the names `directory` holds now, read
// for this lookup alone; `read` to false, lastError() untouched, when they could not be had (no
// right to list it, or no memory), for the caller to probe instead. False with lastError() set
// when the directory fails otherwise.
bool findAmongNamesReadNow(HeldDirectory& directory, const std::string& name, bool& exists,
                           bool& read) {
  read = false;
  const int fd = openForListing(directory);
  if (fd < 0) return errno == EACCES || failWithHostError(errno);
  DirectoryListing names;
  const bool whole = names.read(fd, true);
  const int readError = errno;
  sys::close(fd);  // read-only: nothing depends on its answer
  if (!whole) return readError == ENOMEM || failWithHostError(readError);
  directory.tooManyNamesToRead = names.size() > kMostNamesToRead;
  exists = names.find(name.c_str()) != nullptr;
  read = true;
  return true;
}

}  // namespace

bool existsUnderAnySpelling(HeldDirectory& directory, const std::string& name, bool& exists,
                            SpellingLookup lookup) {
  return withoutThrowing([&] {
    exists = false;
    const unsigned letters = letterCount(name);
    if (!directory.listed && letters <= kMostLettersToProbe &&
        directory.probedLookups < kMostProbedLookups) {
      ++directory.probedLookups;
      if (lookup == SpellingLookup::once && letters >= kFewestLettersToRead &&
          directory.sizeWhenHeld <= kMostBytesToRead && !directory.tooManyNamesToRead) {
        bool read = false;
        if (!findAmongNamesReadNow(directory, name, exists, read)) return false;
        if (read) return true;
      }
      return probeEverySpelling(directory, name, exists);
    }
    const int before = lastError();
    if (readListing(directory)) {
      exists = directory.listing.find(name.c_str()) != nullptr;
      return true;
    }
    // A drop directory that may be written but not listed can still be asked for each spelling.
    if (errno != EACCES) return false;
    setLastError(before);
    return probeEverySpelling(directory, name, exists);
  });
}

}  // namespace platform
