/*
 * Holds the names of one directory in memory and finds them whatever the case of their letters a
 * to z. A read fills names_ with terminated names and entries_ with a record for each; later
 * additions and removals are applied to these without reading the directory again. index_ is a
 * hash table over entries_, built once lookups repeat or a name is removed. Without it, for want
 * of memory, the entries are scanned to the same result, only more slowly.
 */
#include "platform/posix/directory_listing.h"

#include <cerrno>
#include <cstring>

#include "platform/dos_name.h"
#include "platform/heap.h"
#include "platform/posix/host_calls.h"

namespace platform {
namespace {

// What getdents64 fills a buffer with; the kernel's struct linux_dirent64.
struct RawEntry {
  std::uint64_t inode;
  std::int64_t offset;
  // Size of the whole record, and so the step to the next one in the buffer.
  unsigned short length;
  unsigned char type;
  // First byte of a terminated name that runs on past the struct.
  char name[1];
};

// Large enough that a directory of thousands of packets is read in a few calls.
constexpr std::size_t kReadBuffer = std::size_t{256} * 1024;

// Folds case before hashing, so that all spellings of a name start probing at the same slot and
// one walk meets them all.
std::uint64_t foldedHash(const char* name) {
  std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a
  for (; *name != '\0'; ++name) {
    hash ^= static_cast<unsigned char>(upperAscii(*name));
    hash *= 1099511628211ULL;
  }
  return hash;
}

}  // namespace

// Returns true only when the directory was read to its end. On failure the listing is left empty,
// so a partial one never answers a lookup, and errno tells why.
bool DirectoryListing::read(int directory, bool small) {
  forget();
  // A smaller buffer takes more calls, but a directory is still read whole with little memory.
  char onStack[8 * 1024];
  auto* large = small ? nullptr : static_cast<char*>(allocate(kReadBuffer));
  char* buffer = large != nullptr ? large : onStack;
  const std::size_t size = large != nullptr ? kReadBuffer : sizeof onStack;
  bool whole = false;
  for (;;) {
    const long count = sys::readDirectory(directory, buffer, size);
    if (count <= 0) {
      // Zero marks the end of the directory; a negative count is a failed call.
      whole = count == 0;
      break;
    }
    bool kept = true;
    for (long at = 0; at < count && kept;) {
      const RawEntry* raw = reinterpret_cast<const RawEntry*>(buffer + at);
      at += raw->length;
      const char* name = raw->name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      kept = append(name, std::strlen(name));
    }
    if (!kept) {
      errno = ENOMEM;
      break;
    }
  }
  // Callers read errno after a failure, so it is kept across the clean-up.
  const int error = errno;
  release(large);
  if (!whole) forget();
  errno = error;
  return whole;
}

// Swapping with empty containers gives their memory back, which clear() would not.
void DirectoryListing::forget() {
  std::string().swap(names_);
  std::vector<Entry>().swap(entries_);
  std::vector<std::uint32_t>().swap(index_);
  lookups_ = 0;
}

bool DirectoryListing::append(const char* name, std::size_t length) {
  // Room first, so that the name and its entry are kept both or neither.
  if (!tryToGrow([&] {
        if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.size() * 2 + 64);
        if (names_.size() + length + 1 > names_.capacity()) {
          names_.reserve((names_.size() + length + 1) * 2);
        }
      })) {
    return false;
  }
  // The room is reserved, so nothing from here on can fail halfway. The entry holds an offset,
  // since names_ may move as it grows.
  entries_.push_back(
      Entry{static_cast<std::uint32_t>(names_.size()), static_cast<std::uint32_t>(length), false});
  names_.append(name, length);
  names_.push_back('\0');
  if (!index_.empty()) {
    // Keep the table at most half full, so that probes stay short; without the memory for a
    // larger one, lookups scan until one can be built.
    if (entries_.size() * 2 > index_.size()) {
      std::vector<std::uint32_t>().swap(index_);
      buildIndex();
    } else {
      const std::size_t mask = index_.size() - 1;
      std::size_t slot = foldedHash(name) & mask;
      while (index_[slot] != 0) slot = (slot + 1) & mask;
      // Slots hold the entry's position plus one, because 0 marks a free slot.
      index_[slot] = static_cast<std::uint32_t>(entries_.size());
    }
  }
  return true;
}

// Picks a power of two at least twice the entry count, so that a mask can replace the modulo and a
// free slot ends every probe: 8 entries get 16 slots, 9 get 32.
bool DirectoryListing::buildIndex() const {
  std::size_t slots = 16;
  while (slots < entries_.size() * 2) slots *= 2;
  if (!tryToGrow([&] { index_.assign(slots, 0); })) {
    std::vector<std::uint32_t>().swap(index_);
    return false;
  }
  const std::size_t mask = slots - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t slot = foldedHash(nameOf(entries_[i])) & mask;
    while (index_[slot] != 0) slot = (slot + 1) & mask;
    index_[slot] = static_cast<std::uint32_t>(i + 1);
  }
  return true;
}

// Makes the answer independent of the order of entries: the exact spelling wins, otherwise the
// lowest in byte order. With "Mail.pkt" and "MAIL.PKT" present, "mail.pkt" finds "MAIL.PKT".
const DirectoryListing::Entry* DirectoryListing::best(const Entry* current, const Entry& candidate,
                                                      const char* name) const {
  if (candidate.gone || !sameFoldedName(nameOf(candidate), name)) return current;
  if (current == nullptr) return &candidate;
  const bool candidateExact = std::strcmp(nameOf(candidate), name) == 0;
  const bool currentExact = std::strcmp(nameOf(*current), name) == 0;
  if (candidateExact != currentExact) return candidateExact ? &candidate : current;
  return std::strcmp(nameOf(candidate), nameOf(*current)) < 0 ? &candidate : current;
}

const char* DirectoryListing::scan(const char* name) const {
  const Entry* found = nullptr;
  for (const Entry& entry : entries_) found = best(found, entry, name);
  return found != nullptr ? nameOf(*found) : nullptr;
}

const char* DirectoryListing::find(const char* name) const {
  // A single lookup is cheaper as a scan; the second one builds the index.
  if (++lookups_ < 2 && index_.empty()) return scan(name);
  if (index_.empty() && !buildIndex()) return scan(name);
  const Entry* found = nullptr;
  const std::size_t mask = index_.size() - 1;
  for (std::size_t slot = foldedHash(name) & mask; index_[slot] != 0; slot = (slot + 1) & mask) {
    found = best(found, entries_[index_[slot] - 1], name);
  }
  return found != nullptr ? nameOf(*found) : nullptr;
}

// find() prefers the exact spelling, so any other result means this spelling is not listed yet and
// needs its own entry.
bool DirectoryListing::added(const char* name) {
  const char* present = find(name);
  if (present != nullptr && std::strcmp(present, name) == 0) return true;
  return append(name, std::strlen(name));
}

// Matches the exact spelling only, as other spellings are separate files. The entry is marked
// rather than erased: erasing would shift the positions kept in index_, and emptying its slot
// would cut off names probed past it.
void DirectoryListing::removed(const char* name) {
  if (index_.empty() && !buildIndex()) {
    for (Entry& entry : entries_) {
      if (!entry.gone && std::strcmp(nameOf(entry), name) == 0) {
        entry.gone = true;
        return;
      }
    }
    return;
  }
  const std::size_t mask = index_.size() - 1;
  for (std::size_t slot = foldedHash(name) & mask; index_[slot] != 0; slot = (slot + 1) & mask) {
    Entry& entry = entries_[index_[slot] - 1];
    if (!entry.gone && std::strcmp(nameOf(entry), name) == 0) {
      entry.gone = true;
      return;
    }
  }
}

}  // namespace platform
