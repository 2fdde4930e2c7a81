// The POSIX host's files for BinaryStream: descriptors relative to held directories, a packet's
// identity kept from its open to its delete, and copies that take their final name only whole.
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos_error.h"
#include "platform/dos_error_table.h"
#include "platform/dos_name.h"
#include "platform/file_naming.h"
#include "platform/heap.h"
#include "platform/host.h"
#include "platform/host_failure.h"
#include "platform/posix/entry_rename.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/held_directory.h"
#include "platform/posix/path_resolution.h"
#include "platform/posix/interrupt_cleanup.h"
#include "platform/temporary_name.h"
#include "platform/token_table.h"

namespace platform {
namespace {

// What a token stands for: a packet being read, or a copy's temporary.
struct Opened {
  HeldDirectory* directory = nullptr;
  std::string name;         // the entry: the packet's host name, or the temporary's
  std::string finalName;    // a temporary's destination name
  int cleanupSlot = -1;     // a temporary's registration for signals
  struct stat status {};    // a packet's, at its open
};

TokenTable<Opened>& tokens() {
  static TokenTable<Opened> table;
  return table;
}

Opened* find(host::Token token) { return tokens().find(token); }

// A new token for a file just opened in `directory` as `name` (and to become `finalName`). False
// with kNoMemory, and no token, when there was no memory for it: the caller gives the file back.
bool recordOpened(host::Token& token, HeldDirectory* directory, const std::string& name,
                  const std::string& finalName) {
  token = -1;
  Opened record;
  record.directory = directory;
  if (!tryToGrow([&] {
        record.name = name;
        record.finalName = finalName;
      })) {
    return failWithDosError(kNoMemory);
  }
  token = tokens().add(std::move(record));
  return token >= 0 || failWithDosError(kNoMemory);
}

FileIdentity identityOf(const struct stat& status) {
  FileIdentity identity;
  identity.device = status.st_dev;
  identity.index = status.st_ino;
  identity.size = static_cast<std::uint64_t>(status.st_size);
  identity.modified = HostTime{status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
  identity.hasChangeTime = true;
  identity.changed = HostTime{status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
  return identity;
}

// What the name the packet behind `record` was opened by names now.
bool nameNow(const Opened& record, Naming& naming) {
  struct stat named {};
  if (sys::statAt(record.directory->fd, record.name.c_str(), named, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return failWithHostError(errno);
    naming = Naming::gone;
    return true;
  }
  const FileIdentity now = identityOf(named);
  naming = namingOf(identityOf(record.status), &now);
  return true;
}

// Signals that would remove the registered temporaries are held back while a temporary is created
// and registered, so that none can come between the two and leave it behind.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    // Only this thread runs; a failure leaves the window as it was before, nothing worse.
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// Gives a new copy the permission bits of its source (as a rename would keep them), and, for root,
// its owner and group, so that a packet processor reads it on either road. The set-user-ID,
// set-group-ID and sticky bits are never carried over onto a new file.
// A file system that keeps no owners or modes of its own choosing (sshfs served by another user,
// NFS with root squashed, FAT-like FUSE mounts) refuses them: the copy then keeps what the file
// system gave it, as a rename onto such a file system would, rather than be refused.
bool refusedByTheFileSystem(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

bool takeOwnerAndMode(int file, const struct stat& like) {
  static const bool root = geteuid() == 0;
  if (root && sys::changeOwner(file, like.st_uid, like.st_gid) != 0 &&
      !refusedByTheFileSystem(errno)) {
    return failWithHostError(errno);
  }
  if (sys::changeMode(file, like.st_mode & 0777) != 0 && !refusedByTheFileSystem(errno)) {
    return failWithHostError(errno);
  }
  return true;
}

// Linux reports every file's write-back error to syncfs since 5.8; before that it may say 0 for a
// file whose data never reached the disk.
bool kernelReportsWriteBackToSyncfs() {
  static const bool reports = [] {
    struct utsname names {};
    if (sys::kernelRelease(names) != 0) return false;
    unsigned major = 0;
    unsigned minor = 0;
    if (std::sscanf(names.release, "%u.%u", &major, &minor) != 2) return false;
    return major > 5 || (major == 5 && minor >= 8);
  }();
  return reports;
}

}  // namespace

namespace host {

DataBarrier dataBarrierFor(int file) {
  struct statfs status {};
  if (sys::fileSystemType(file, status) != 0) return DataBarrier::eachFile;
  switch (static_cast<unsigned long>(status.f_type)) {
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
      return DataBarrier::none;
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 as well
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
      return kernelReportsWriteBackToSyncfs() ? DataBarrier::fileSystem : DataBarrier::eachFile;
    default:
      // FUSE never sees a syncfs, NFS, SMB and 9p may not write back or report through it, and a
      // type we do not know is not trusted.
      return DataBarrier::eachFile;
  }
}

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
    return failWithDosError(kNotRegularFile);
  }
  const int fd =
      sys::openAt(directory->fd, hostName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ELOOP ? failWithDosError(kNotRegularFile) : failWithHostError(errno);
  if (sys::fstat(fd, status) != 0 || !S_ISREG(status.st_mode)) {
    const int error = errno;
    const bool regular = S_ISREG(status.st_mode);
    sys::close(fd);
    if (regular) return failWithHostError(error);
    return failWithDosError(kNotRegularFile);
  }
  if (!recordOpened(token, directory, hostName, "")) {
    sys::close(fd);  // read-only: nothing depends on its answer
    return false;
  }
  find(token)->status = status;
  file = fd;
  return true;
}

bool createTemporary(const char* destination, Token like, int& file, Token& token) {
  file = -1;
  token = -1;
  HeldDirectory* directory = nullptr;
  std::string name;
  if (!resolveDirectoryOf(destination, directory, name)) return false;
  if (namesNoEntry(name)) return failWithHostError(EISDIR);
  const Opened* model = find(like);
  interrupt_cleanup::guardSignals();
  // The names are relative to the held directory.
  return createUnderTemporaryName("", name, [&](const std::string& temporary) {
    int fd = -1;
    int cleanupSlot = -1;
    {
      const SignalsHeld held;
      // Private until its owner and mode are given: nobody else opens a copy still growing.
      fd = sys::openAt(directory->fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                       model != nullptr ? 0600 : 0666);
      if (fd >= 0) cleanupSlot = interrupt_cleanup::remember(directory->fd, temporary.c_str());
    }
    if (fd < 0) {
      const int error = errno;
      failWithHostError(error);
      return error == EEXIST ? NameAttempt::taken : NameAttempt::failed;
    }
    if (model != nullptr && !takeOwnerAndMode(fd, model->status)) {
      const int error = errno;
      sys::close(fd);
      sys::unlinkAt(directory->fd, temporary.c_str());
      interrupt_cleanup::forget(cleanupSlot);
      failWithHostError(error);
      return NameAttempt::failed;
    }
    if (!recordOpened(token, directory, temporary, name)) {
      sys::close(fd);
      sys::unlinkAt(directory->fd, temporary.c_str());  // empty, and never to be published
      interrupt_cleanup::forget(cleanupSlot);
      return NameAttempt::failed;
    }
    find(token)->cleanupSlot = cleanupSlot;
    file = fd;
    return NameAttempt::created;
  });
}

bool checkUnchanged(Token token, int file, std::uint64_t bytesRead) {
  const Opened* record = find(token);
  if (record == nullptr) return failWithHostError(EBADF);
  const FileIdentity then = identityOf(record->status);
  struct stat now {};
  if (sys::fstat(file, now) != 0) return failWithHostError(errno);
  bool same = unchanged(then, identityOf(now)) && bytesRead == then.size;
  if (same) {
    Naming naming = Naming::gone;
    if (!nameNow(*record, naming)) return false;
    same = naming == Naming::theFileOpened;
  }
  if (!same) {
    return failWithDosError(kChangedWhileMoved);
  }
  return true;
}

bool removeRead(Token token) {
  const Opened* record = find(token);
  if (record == nullptr) return failWithHostError(EBADF);
  Naming naming = Naming::gone;
  if (!nameNow(*record, naming)) return false;
  // Gone already: nothing is left that could come again.
  if (naming == Naming::gone) return true;
  // Bytes written after the copy was checked would go with the file: it stays.
  if (naming != Naming::theFileOpened) {
    return failWithDosError(kChangedWhileMoved);
  }
  if (sys::unlinkAt(record->directory->fd, record->name.c_str()) != 0) {
    return failWithHostError(errno);
  }
  noteRemoved(*record->directory, record->name);
  return true;
}

bool checkRemovable(Token token, int file) {
  const Opened* record = find(token);
  if (record == nullptr) return failWithHostError(EBADF);
  HeldDirectory& directory = *record->directory;
  // Write and search permission on the directory, and a file system that may be written: asked
  // once a run for each directory, since neither changes under a run's feet in practice.
  if (!directory.removalKnown) {
    if (sys::accessAt(directory.fd, ".", W_OK | X_OK) != 0) directory.removalError = errno;
    directory.removalKnown = true;
  }
  if (directory.removalError != 0) return failWithHostError(directory.removalError);
  // In a sticky directory only the owners of the file or the directory may delete it.
  static const uid_t user = geteuid();
  if (directory.sticky && user != 0 && record->status.st_uid != user && directory.owner != user) {
    return failWithHostError(EPERM);
  }
  // Immutable and append-only files cannot be deleted, not even by root. A file system that keeps
  // no such attributes answers the question with an error: it has none to refuse with.
  int attributes = 0;
  if (sys::fileAttributes(file, attributes) == 0 &&
      (attributes & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) {
    return failWithHostError(EPERM);
  }
  return true;
}

bool publishTemporary(Token token, int& file) {
  static_cast<void>(file);  // stays open for the name barrier
  Opened* record = find(token);
  if (record == nullptr) return failWithHostError(EBADF);
  if (!renameWithoutReplacing(*record->directory, record->name, *record->directory,
                              record->finalName)) {
    return false;
  }
  interrupt_cleanup::forget(record->cleanupSlot);
  record->cleanupSlot = -1;
  return true;
}

bool syncPublishedName(Token token, int file) {
  const Opened* record = find(token);
  if (record == nullptr) return failWithHostError(EBADF);
  if (syncDirectory(*record->directory)) return true;
  // A drop directory that this user may write but not read cannot be opened to sync it; syncing
  // the whole file system through the copy's own descriptor makes the entry durable all the same,
  // without looking the name up again (a processor may have taken the packet already).
  if (errno != EACCES || file < 0) return false;
  if (sys::syncFileSystem(file) != 0) return failWithHostError(errno);
  return true;
}

bool removeTemporary(Token token) {
  Opened* record = find(token);
  if (record == nullptr) return failWithHostError(EBADF);
  if (sys::unlinkAt(record->directory->fd, record->name.c_str()) != 0) {
    return failWithHostError(errno);
  }
  interrupt_cleanup::forget(record->cleanupSlot);
  record->cleanupSlot = -1;
  return true;
}

void releaseToken(Token token) {
  Opened* record = find(token);
  if (record == nullptr) return;
  interrupt_cleanup::forget(record->cleanupSlot);
  tokens().release(token);
}

long long readOnce(int file, char* into, std::size_t size) {
  const ssize_t count = sys::read(file, into, size);
  if (count < 0) failWithHostError(errno);
  return count;
}

long long writeOnce(int file, const char* bytes, std::size_t size) {
  const ssize_t count = sys::write(file, bytes, size);
  if (count < 0) failWithHostError(errno);
  return count;
}

bool syncFile(int file) { return sys::fsync(file) == 0 || failWithHostError(errno); }

bool syncFileSystem(int file) { return sys::syncFileSystem(file) == 0 || failWithHostError(errno); }

bool startWriteBack(int file) { return sys::startWriteBack(file) == 0 || failWithHostError(errno); }

bool closeFile(int file) { return sys::close(file) == 0 || failWithHostError(errno); }

}  // namespace host
}  // namespace platform
