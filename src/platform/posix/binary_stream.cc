// The POSIX host's files for BinaryStream: descriptors relative to held directories, a packet's
// identity kept from its open to its delete, and copies that take their final name only whole.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_error_table.h"
#include "platform/host.h"
#include "platform/posix/allocation_failure.h"
#include "platform/posix/entry_rename.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/host_path.h"
#include "platform/posix/interrupt_cleanup.h"
#include "platform/posix/temporary_name.h"

namespace platform {
namespace {

// What a token stands for: a packet being read, or a copy's temporary.
struct Opened {
  bool used = false;
  HeldDirectory* directory = nullptr;
  std::string name;         // the entry: the packet's host name, or the temporary's
  std::string finalName;    // a temporary's destination name
  int cleanupSlot = -1;     // a temporary's registration for signals
  struct stat identity {};  // a packet's, at its open
};

std::vector<Opened>& opened() {
  static std::vector<Opened> table;
  return table;
}

host::Token newToken() {
  std::vector<Opened>& table = opened();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!table[i].used) {
      table[i] = Opened{};
      table[i].used = true;
      return static_cast<host::Token>(i);
    }
  }
  table.emplace_back();
  table.back().used = true;
  return static_cast<host::Token>(table.size() - 1);
}

Opened* find(host::Token token) {
  std::vector<Opened>& table = opened();
  if (token < 0 || static_cast<std::size_t>(token) >= table.size() || !table[token].used) {
    return nullptr;
  }
  return &table[token];
}

bool fail(int hostError) {
  setLastHostError(hostError);
  return false;
}

// A new token for a file just opened in `directory` as `name` (and to become `finalName`). False
// with kNoMemory, and no token, when there was no memory for it: the caller gives the file back.
bool recordOpened(host::Token& token, HeldDirectory* directory, const std::string& name,
                  const std::string& finalName) {
  token = -1;
  const bool recorded = withoutThrowing([&] {
    token = newToken();
    Opened& record = opened()[token];
    record.directory = directory;
    record.name = name;
    record.finalName = finalName;
    return true;
  });
  if (!recorded && token >= 0) {
    opened()[token] = Opened{};
    token = -1;
  }
  return recorded;
}

// What the name a packet was opened by names now.
enum class Naming { theFileOpened, anotherFile, gone };

bool nameNow(const Opened& record, Naming& naming) {
  struct stat named {};
  if (sys::statAt(record.directory->fd, record.name.c_str(), named, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return fail(errno);
    naming = Naming::gone;
    return true;
  }
  const bool same =
      named.st_dev == record.identity.st_dev && named.st_ino == record.identity.st_ino;
  naming = same ? Naming::theFileOpened : Naming::anotherFile;
  return true;
}

// Makes the published copy's directory entry durable. A drop directory that this user may write
// but not read cannot be opened to sync it; syncing the whole file system, through the copy
// itself, makes the entry durable all the same.
bool syncEntryOf(const Opened& record) {
  if (syncDirectory(*record.directory)) return true;
  if (errno != EACCES) return false;
  const int fd =
      sys::openAt(record.directory->fd, record.finalName.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY);
  if (fd < 0) return fail(errno);
  const int result = sys::syncFileSystem(fd);
  const int error = errno;
  sys::close(fd);  // read-only: nothing of the durability depends on it
  return result == 0 || fail(error);
}

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

namespace host {

int notOpenError() { return EBADF; }

int deviceFullError() { return ENOSPC; }

bool openForReading(const char* path, int& file, Token& token) {
  file = -1;
  token = -1;
  HeldDirectory* directory = nullptr;
  std::string hostName;
  struct stat status {};
  if (!findExisting(path, directory, hostName, status)) return false;
  // Looked at before it is opened, so that no device is ever opened; looked at again once open,
  // so that nothing put in its place meanwhile is read. Neither follows a link nor blocks.
  if (!S_ISREG(status.st_mode)) {
    setLastError(kNotRegularFile);
    return false;
  }
  const int fd =
      sys::openAt(directory->fd, hostName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ELOOP) {
      setLastError(kNotRegularFile);
      return false;
    }
    return fail(errno);
  }
  if (sys::fstat(fd, status) != 0 || !S_ISREG(status.st_mode)) {
    const int error = errno;
    const bool regular = S_ISREG(status.st_mode);
    sys::close(fd);
    if (regular) return fail(error);
    setLastError(kNotRegularFile);
    return false;
  }
  if (!recordOpened(token, directory, hostName, "")) {
    sys::close(fd);  // read-only: nothing depends on its answer
    return false;
  }
  opened()[token].identity = status;
  file = fd;
  return true;
}

bool openForWriting(const char* path, int& file) {
  file = -1;
  HeldDirectory* directory = nullptr;
  std::string hostName;
  struct stat status {};
  bool exists = false;
  if (!findPath(path, directory, hostName, status, exists)) return false;
  interrupt_cleanup::guardSignals();
  // The existing entry under whatever spelling it has is emptied, so no second spelling appears.
  const int fd = sys::openAt(directory->fd, hostName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return fail(errno);
  noteAdded(*directory, hostName);
  file = fd;
  return true;
}

bool createTemporary(const char* destination, int& file, Token& token) {
  // A taken name is someone else's file (another run's copy, or one a crash left behind); a few
  // fresh suffixes make a clash of six random characters all but impossible.
  constexpr int kNamesToTry = 8;
  file = -1;
  token = -1;
  HeldDirectory* directory = nullptr;
  std::string name;
  if (!resolveDirectoryOf(destination, directory, name)) return false;
  if (name.empty() || name == "." || name == "..") return fail(EISDIR);
  interrupt_cleanup::guardSignals();
  std::string temporary;
  for (int attempt = 0; attempt < kNamesToTry; ++attempt) {
    if (!temporaryNameFor(name, temporary)) return false;
    const int fd = sys::openAt(directory->fd, temporary.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      if (!recordOpened(token, directory, temporary, name)) {
        sys::close(fd);
        sys::unlinkAt(directory->fd, temporary.c_str());  // empty, and never to be published
        return false;
      }
      opened()[token].cleanupSlot = interrupt_cleanup::remember(directory->fd, temporary.c_str());
      file = fd;
      return true;
    }
    if (errno != EEXIST) break;
  }
  return fail(errno);
}

bool checkUnchanged(Token token, int file, std::uint64_t bytesRead) {
  const Opened* record = find(token);
  if (record == nullptr) return fail(EBADF);
  const struct stat& then = record->identity;
  struct stat now {};
  if (sys::fstat(file, now) != 0) return fail(errno);
  bool same = now.st_size == then.st_size &&
              bytesRead == static_cast<std::uint64_t>(then.st_size) &&
              sameTime(now.st_mtim, then.st_mtim) && sameTime(now.st_ctim, then.st_ctim);
  if (same) {
    Naming naming = Naming::gone;
    if (!nameNow(*record, naming)) return false;
    same = naming == Naming::theFileOpened;
  }
  if (!same) {
    setLastError(kChangedWhileMoved);
    return false;
  }
  return true;
}

bool removeRead(Token token) {
  const Opened* record = find(token);
  if (record == nullptr) return fail(EBADF);
  Naming naming = Naming::gone;
  if (!nameNow(*record, naming)) return false;
  // Gone already: nothing is left that could come again.
  if (naming == Naming::gone) return true;
  if (naming == Naming::anotherFile) {
    setLastError(kChangedWhileMoved);
    return false;
  }
  if (sys::unlinkAt(record->directory->fd, record->name.c_str()) != 0) return fail(errno);
  noteRemoved(*record->directory, record->name);
  return true;
}

bool checkRemovable(Token token, int file) {
  const Opened* record = find(token);
  if (record == nullptr) return fail(EBADF);
  HeldDirectory& directory = *record->directory;
  // Write and search permission on the directory, and a file system that may be written: asked
  // once a run for each directory, since neither changes under a run's feet in practice.
  if (!directory.removalKnown) {
    struct stat parent {};
    if (sys::accessAt(directory.fd, ".", W_OK | X_OK) != 0) {
      directory.removalError = errno;
    } else if (sys::statAt(directory.fd, ".", parent, 0) != 0) {
      return fail(errno);  // asked again for the next packet
    } else {
      directory.sticky = (parent.st_mode & S_ISVTX) != 0;
      directory.owner = parent.st_uid;
    }
    directory.removalKnown = true;
  }
  if (directory.removalError != 0) return fail(directory.removalError);
  // In a sticky directory only the owners of the file or the directory may delete it.
  static const uid_t user = geteuid();
  if (directory.sticky && user != 0 && record->identity.st_uid != user && directory.owner != user) {
    return fail(EPERM);
  }
  // Immutable and append-only files cannot be deleted, not even by root. A file system that keeps
  // no such attributes answers the question with an error: it has none to refuse with.
  int attributes = 0;
  if (sys::fileAttributes(file, attributes) == 0 &&
      (attributes & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) {
    return fail(EPERM);
  }
  return true;
}

bool publishTemporary(Token token, int file, EntrySync sync, bool& named) {
  named = false;
  Opened* record = find(token);
  if (record == nullptr) {
    sys::close(file);
    return fail(EBADF);
  }
  // The bytes reach the disk before the name does: no crash can leave the name on a file whose
  // data was never written (for a batch, the caller's syncFileSystem() did it). A close that fails
  // may have lost data too.
  if (sync == EntrySync::now && sys::fsync(file) != 0) {
    const int error = errno;
    sys::close(file);
    return fail(error);
  }
  if (sys::close(file) != 0) return fail(errno);
  if (!renameWithoutReplacing(*record->directory, record->name, *record->directory,
                              record->finalName)) {
    return false;
  }
  named = true;
  interrupt_cleanup::forget(record->cleanupSlot);
  record->cleanupSlot = -1;
  return sync == EntrySync::later || syncEntryOf(*record);
}

bool syncDirectoryOfTemporary(Token token) {
  const Opened* record = find(token);
  if (record == nullptr) return fail(EBADF);
  return syncEntryOf(*record);
}

bool removeTemporary(Token token) {
  Opened* record = find(token);
  if (record == nullptr) return fail(EBADF);
  if (sys::unlinkAt(record->directory->fd, record->name.c_str()) != 0) return fail(errno);
  interrupt_cleanup::forget(record->cleanupSlot);
  record->cleanupSlot = -1;
  return true;
}

void releaseToken(Token token) {
  Opened* record = find(token);
  if (record == nullptr) return;
  interrupt_cleanup::forget(record->cleanupSlot);
  *record = Opened{};
}

long long readOnce(int file, char* into, std::size_t size, int& error) {
  const ssize_t count = sys::read(file, into, size);
  if (count < 0) error = errno;
  return count;
}

long long writeOnce(int file, const char* bytes, std::size_t size, int& error) {
  const ssize_t count = sys::write(file, bytes, size);
  if (count < 0) error = errno;
  return count;
}

int syncFileSystem(int file) { return sys::syncFileSystem(file) != 0 ? errno : 0; }

int startWriteBack(int file) { return sys::startWriteBack(file) != 0 ? errno : 0; }

int closeFile(int file) { return sys::close(file) != 0 ? errno : 0; }

}  // namespace host
}  // namespace platform
