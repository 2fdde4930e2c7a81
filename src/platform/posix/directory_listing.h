// The names of one directory, read once, and found again by their spelling with the letters a to z
// folded. A run reads a directory at most once: the first lookup that needs its names reads them
// into one buffer (no allocation per entry), and the run's own creates, renames and deletes keep
// them current. No call throws: memory that cannot be had fails the read, makes lookups scan, or
// has added() say that the names can no longer be kept current. A change someone else makes after the read is not seen: a rename that never
// replaces still refuses the exact spelling, and a missed source is only "not found", kept by the
// tosser for its next run.
#pragma once

#include "platform_internal.h"  // on the include path of the platform and its tests only

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class DirectoryListing {
 public:
  // Reads every name of the directory open (for reading) as `directory`. False with errno set
  // when it cannot be read whole (ENOMEM when the names do not fit in memory). `small`: a
  // directory known to be small is read through a buffer on the stack, with no allocation for it.
  bool read(int directory, bool small = false);

  // How many names were read, the run's own changes counted.
  std::size_t size() const { return entries_.size(); }

  // The entry equal to `name` with a to z folded: the one spelled exactly so when there is one,
  // else the first in byte order. Null when there is none. Valid until the next change.
  const char* find(const char* name) const;

  // This process's own changes to the directory. False from added() when there was no memory to
  // keep the name: the names are then no longer current, and the caller forgets them.
  bool added(const char* name);
  void removed(const char* name);

  // Drops every name and the memory they took.
  void forget();

 private:
  struct Entry {
    std::uint32_t offset;  // into names_, NUL-terminated there
    std::uint32_t length;
    bool gone;
  };

  const char* nameOf(const Entry& entry) const { return names_.data() + entry.offset; }
  bool append(const char* name, std::size_t length);
  bool buildIndex() const;  // on the second lookup: the first is a plain scan; false without memory
  const char* scan(const char* name) const;
  const Entry* best(const Entry* current, const Entry& candidate, const char* name) const;

  std::string names_;  // every name, each followed by NUL
  std::vector<Entry> entries_;
  // An open-addressed table of entry numbers + 1 (0 = empty slot) by folded hash, built when
  // lookups repeat: a run of N lookups in M names then costs O(N + M), not O(N * M).
  mutable std::vector<std::uint32_t> index_;
  mutable unsigned lookups_ = 0;
};

}  // namespace platform
