#include "tests/support/host_call_order.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <map>
#include <sstream>
#include <utility>

#include "platform/faults.h"

namespace ferrow::testing {

using Identity = std::pair<dev_t, ino_t>;

struct Copy {
  long long lastWrite = -1;    // call index
  long long dataDurable = -1;  // the last barrier that covered its data
  long long named = -1;        // the rename that gave it its name
  Identity directory{};        // where it was named
  Identity source{};           // the file its bytes were read from
  bool hasSource = false;
};

struct HostCallOrder::State {
  std::map<long long, Identity> descriptors;  // open descriptors by number
  std::map<long long, bool> isDirectory;
  std::map<std::pair<Identity, std::string>, Identity> openedByName;  // (directory, name) -> file
  std::map<Identity, Copy> copies;
  std::map<dev_t, long long> fileSystemSynced;  // by a sound syncfs
  std::map<Identity, long long> directorySynced;
  Identity lastRead{};
  bool haveRead = false;
  HostCallOrder::Findings& findings;

  void record(const platform::HostCall& call);
  explicit State(HostCallOrder::Findings& found) : findings(found) {}
  void violation(const std::string& what) { findings.violation(what); }
};

namespace {

bool identityOf(long long fd, Identity& identity, bool* directory = nullptr) {
  struct stat status {};
  if (::fstat(static_cast<int>(fd), &status) != 0) return false;
  identity = {status.st_dev, status.st_ino};
  if (directory != nullptr) *directory = S_ISDIR(status.st_mode);
  return true;
}

bool identityAt(long long directory, const char* name, Identity& identity) {
  struct stat status {};
  if (::fstatat(static_cast<int>(directory), name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
  identity = {status.st_dev, status.st_ino};
  return true;
}

// Whether one syncfs of the file system `fd` lies on writes back every file's data and names, and
// reports their errors (local block file systems on the kernels this suite runs on).
bool syncfsIsSound(long long fd) {
  struct statfs status {};
  if (::fstatfs(static_cast<int>(fd), &status) != 0) return false;
  switch (static_cast<unsigned long>(status.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// A file system that a power cut empties: nothing on it needs a barrier.
bool inMemory(dev_t device, long long anyFd) {
  static_cast<void>(device);
  struct statfs status {};
  if (::fstatfs(static_cast<int>(anyFd), &status) != 0) return false;
  return static_cast<unsigned long>(status.f_type) == TMPFS_MAGIC ||
         static_cast<unsigned long>(status.f_type) == RAMFS_MAGIC;
}

}  // namespace

void HostCallOrder::State::record(const platform::HostCall& call) {
  const long long at = findings.remember(call);
  if (call.result < 0) return;  // a failed call changes nothing
  const std::string what = call.call;

  if (what == "openat") {
    Identity file{};
    bool directory = false;
    if (!identityOf(call.result, file, &directory)) return;
    descriptors[call.result] = file;
    isDirectory[call.result] = directory;
    Identity parent{};
    if (!directory && call.name != nullptr && identityOf(call.file, parent)) {
      openedByName[{parent, call.name}] = file;
      // What was recorded under this identity belongs to an earlier file with the same inode, or
      // to an earlier attempt at this one: a new temporary starts afresh, and so does every copy
      // made from a source opened anew.
      if (call.name[0] == '.') copies.erase(file);
      for (auto copy = copies.begin(); copy != copies.end();) {
        copy = copy->second.hasSource && copy->second.source == file ? copies.erase(copy)
                                                                     : std::next(copy);
      }
    }
  } else if (what == "close") {
    descriptors.erase(call.file);
    isDirectory.erase(call.file);
  } else if (what == "read") {
    const auto found = descriptors.find(call.file);
    if (found != descriptors.end() && call.result > 0) {
      lastRead = found->second;
      haveRead = true;
    }
  } else if (what == "write") {
    const auto found = descriptors.find(call.file);
    if (found == descriptors.end()) return;  // the console, standard error
    Copy& copy = copies[found->second];
    if (copy.named >= 0) {
      std::ostringstream line;
      line << "call " << at << ": a write to a copy after it took its name (call " << copy.named
           << ")";
      violation(line.str());
    }
    copy.lastWrite = at;
    if (haveRead && !copy.hasSource) {
      copy.source = lastRead;
      copy.hasSource = true;
    }
  } else if (what == "fsync") {
    const auto found = descriptors.find(call.file);
    if (found == descriptors.end()) return;
    if (isDirectory[call.file]) {
      directorySynced[found->second] = at;
      ++findings.directorySyncs;
    } else {
      const auto copy = copies.find(found->second);
      if (copy != copies.end()) copy->second.dataDurable = at;
    }
  } else if (what == "syncfs") {
    Identity file{};
    if (syncfsIsSound(call.file) && identityOf(call.file, file)) fileSystemSynced[file.first] = at;
  } else if (what == "renameat2" || what == "renameat" || what == "linkat") {
    Identity file{};
    Identity directory{};
    if (!identityOf(call.toFile, directory)) return;
    // The copy is known by the name it was opened under, where it was: a file system that numbers
    // names rather than files (sshfs) shows a hard link under an inode number of its own.
    Identity from{};
    const auto opened = call.name != nullptr && identityOf(call.file, from)
                            ? openedByName.find({from, call.name})
                            : openedByName.end();
    if (opened != openedByName.end()) {
      file = opened->second;
    } else if (!identityAt(call.toFile, call.toName, file)) {
      return;
    }
    const auto found = copies.find(file);
    if (found == copies.end()) return;  // a rename of a packet itself: no bytes to make durable
    Copy& copy = found->second;
    const auto synced = fileSystemSynced.find(file.first);
    const long long durable =
        std::max(copy.dataDurable, synced != fileSystemSynced.end() ? synced->second : -1);
    if (durable < copy.lastWrite && !inMemory(file.first, call.toFile)) {
      std::ostringstream line;
      line << "call " << at << ": a copy took its name \"" << call.toName
           << "\" before its data was durable (last write at call " << copy.lastWrite << ")";
      violation(line.str());
    }
    copy.named = at;
    copy.directory = directory;
    ++findings.named;
  } else if (what == "unlinkat") {
    Identity directory{};
    if (call.name == nullptr || !identityOf(call.file, directory)) return;
    const auto opened = openedByName.find({directory, call.name});
    if (opened == openedByName.end()) return;
    // A temporary discarded: its copy is no more, unless it took its name first (by a link, whose
    // temporary then goes): that copy's source is still to be checked.
    if (call.name[0] == '.') {
      const auto copy = copies.find(opened->second);
      if (copy != copies.end() && copy->second.named < 0) copies.erase(copy);
      return;
    }
    // The source of a copy: that copy's name must be durable by now.
    for (const auto& entry : copies) {
      const Copy& copy = entry.second;
      if (!copy.hasSource || copy.source != opened->second) continue;
      if (copy.named < 0) {
        std::ostringstream line;
        line << "call " << at << ": the source \"" << call.name
             << "\" was deleted before its copy took its name";
        violation(line.str());
        continue;
      }
      const auto synced = directorySynced.find(copy.directory);
      const auto wholeSynced = fileSystemSynced.find(copy.directory.first);
      const long long durable =
          std::max(synced != directorySynced.end() ? synced->second : -1,
                   wholeSynced != fileSystemSynced.end() ? wholeSynced->second : -1);
      if (durable < copy.named && !inMemory(copy.directory.first, call.file)) {
        std::ostringstream line;
        line << "call " << at << ": the source \"" << call.name
             << "\" was deleted before its copy's name (call " << copy.named << ") was durable";
        violation(line.str());
      }
      ++findings.deleted;
    }
  }
}

HostCallOrder::State* newHostCallModel(HostCallOrder::Findings& findings) {
  return new HostCallOrder::State(findings);
}

void recordInHostCallModel(HostCallOrder::State& model, const platform::HostCall& call) {
  model.record(call);
}

void deleteHostCallModel(HostCallOrder::State* model) { delete model; }

}  // namespace ferrow::testing
