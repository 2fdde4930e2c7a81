// The Windows host's files for BinaryStream: file handles opened by their UTF-16 names, a packet
// known by its identity from its open to its delete, and copies that take their final name only
// whole, with a move that never replaces.
//
// The handle is kept in the stream's int: Windows gives 64-bit processes handles whose upper 32
// bits are insignificant (so that they can be shared with 32-bit ones), and a file handle's value
// is positive, so it survives the narrowing and sign extension unchanged; adopt() checks it.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/dos_error.h"
#include "platform/dos_error_table.h"
#include "platform/dos_name.h"
#include "platform/file_naming.h"
#include "platform/host.h"
#include "platform/temporary_name.h"
#include "platform/token_table.h"
#include "platform/win32/file_identity.h"
#include "platform/win32/host_calls.h"
#include "platform/win32/host_error.h"
#include "platform/win32/host_text.h"
#include "platform/win32/interrupt_cleanup.h"

namespace platform {
namespace {

// NOLINTNEXTLINE(performance-no-int-to-ptr): a stream's int is its handle, kept whole (adopt)
HANDLE handleOf(int file) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file)); }

int fileOf(HANDLE handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle)); }

// One host call moves at most this many bytes: ReadFile and WriteFile count in DWORDs.
constexpr std::size_t kMaxTransfer = 1u << 30;

// What a token stands for: a packet being read, or a copy's temporary.
struct Opened {
  std::wstring path;       // the packet's path as it was opened, or the temporary's
  std::wstring finalPath;  // a temporary's destination
  FileIdentity identity;   // a packet's, at its open
  int cleanupSlot = -1;    // a temporary's registration for removal on an interrupt
};

TokenTable<Opened>& tokens() {
  static TokenTable<Opened> table;
  return table;
}

Opened* find(host::Token token) { return tokens().find(token); }

// Closes `handle` and fails with `hostError`, which the close cannot change.
bool closeAndFail(HANDLE handle, DWORD hostError) {
  sys::closeHandle(handle);
  return failWithHostError(hostErrorOf(hostError));
}

// Takes the handle into the stream's int. False, with the handle closed and lastError() set, when
// it would not survive the narrowing.
bool adopt(HANDLE handle, int& file) {
  if (fileOf(handle) < 0 || handleOf(fileOf(handle)) != handle) {
    return closeAndFail(handle, ERROR_INVALID_HANDLE);
  }
  file = fileOf(handle);
  return true;
}

bool widen(const char* path, std::wstring& wide) {
  WidePath converted;
  if (!toWidePath(path, converted)) return false;
  wide = converted.text;
  return true;
}

bool nameTaken(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

// Opens what `path` names now (with `access` besides the attributes) to tell what it names of the
// file opened as `identity`, and leaves it open in `named` for the caller to close:
// INVALID_HANDLE_VALUE when the path names nothing. False with lastError() set when it cannot be
// told. Without `withTimes` the change time is not read, and only which file the name names can
// be relied on.
bool nameNow(const std::wstring& path, const FileIdentity& identity, DWORD access, bool withTimes,
             HANDLE& named, Naming& naming) {
  naming = Naming::gone;
  named = openToExamine(path.c_str(), access);
  if (named == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return namesNothing(error) || failWithHostError(hostErrorOf(error));
  }
  FileFacts now;
  DWORD error = ERROR_SUCCESS;
  if (!readFacts(named, withTimes && identity.hasChangeTime, now, error)) {
    sys::closeHandle(named);
    named = INVALID_HANDLE_VALUE;
    return failWithHostError(hostErrorOf(error));
  }
  naming = namingOf(identity, &now.identity);
  return true;
}

}  // namespace

namespace host {

int notOpenError() { return ERROR_INVALID_HANDLE; }

int deviceFullError() { return ERROR_DISK_FULL; }

bool openForReading(const char* path, int& file, Token& token) {
  file = -1;
  token = -1;
  std::wstring wide;
  if (!widen(path, wide)) return false;
  // Shared for reading and for renaming or deleting, never for writing: no process changes the
  // bytes while they are copied, and a rename or a delete of the name meanwhile is seen by
  // checkUnchanged(). The last component is opened itself, not what a reparse point names, and a
  // directory opens (backup semantics) so that it is refused as what it is. Windows cannot tell a
  // device from a file by its name without opening it; a device is refused before a byte is read.
  const HANDLE handle = sys::createFile(
      wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN);
  if (handle == INVALID_HANDLE_VALUE) return failWithHostError(lastHostError());
  FileFacts facts;
  DWORD error = ERROR_SUCCESS;
  if (!readFacts(handle, true, facts, error)) return closeAndFail(handle, error);
  if (!facts.regular) {
    sys::closeHandle(handle);
    return failWithDosError(kNotRegularFile);
  }
  token = tokens().add(Opened{std::move(wide), std::wstring(), facts.identity});
  if (token < 0) {
    sys::closeHandle(handle);  // read-only: nothing depends on its answer
    return failWithDosError(kNoMemory);
  }
  if (!adopt(handle, file)) {
    tokens().release(token);
    token = -1;
    return false;
  }
  return true;
}

// Windows keeps no POSIX permission bits: a new file takes its folder's inherited access, which is
// what a file moved within the volume keeps too, so `like` asks nothing of this host.
bool createTemporary(const char* destination, Token like, int& file, Token& token) {
  static_cast<void>(like);
  file = -1;
  token = -1;
  std::wstring finalPath;
  if (destination == nullptr) return failWithHostError(ERROR_INVALID_PARAMETER);
  if (!widen(destination, finalPath)) return false;
  // The directory stays as the caller spelled it, up to and with its last separator or the drive's
  // colon; the file system finds the drive and the names itself.
  const std::size_t nameStart = directoryPartLength(destination);
  const std::string name = destination + nameStart;
  // A directory, not a file, would take the copy's place.
  if (namesNoEntry(name)) return failWithHostError(ERROR_ACCESS_DENIED);
  interrupt_cleanup::guardInterrupts();
  return createUnderTemporaryName(
      std::string(destination, nameStart), name, [&](const std::string& temporaryName) {
        std::wstring temporary;
        if (!widen(temporaryName.c_str(), temporary)) return NameAttempt::failed;
        // A Ctrl-C meanwhile waits until the file is registered for its removal.
        const interrupt_cleanup::Hold hold;
        // CREATE_NEW never opens a file that exists. A leading dot hides nothing on Windows; the
        // attribute does, until the copy is published. Shared for deleting, so that a Ctrl-C can
        // remove the file while it is open; no other process may write it.
        const HANDLE handle =
            sys::createFile(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            CREATE_NEW, FILE_ATTRIBUTE_HIDDEN);
        if (handle == INVALID_HANDLE_VALUE) {
          const DWORD error = GetLastError();
          failWithHostError(hostErrorOf(error));
          return nameTaken(error) ? NameAttempt::taken : NameAttempt::failed;
        }
        if (!adopt(handle, file)) {
          sys::deleteFile(temporary.c_str());
          return NameAttempt::failed;
        }
        const int slot = interrupt_cleanup::remember(temporary.c_str());
        token = tokens().add(Opened{temporary, finalPath, FileIdentity{}, slot});
        if (token < 0) {
          sys::closeHandle(handleOf(file));
          file = -1;
          sys::deleteFile(temporary.c_str());  // empty, and never to be published
          interrupt_cleanup::forget(slot);
          failWithDosError(kNoMemory);
          return NameAttempt::failed;
        }
        return NameAttempt::created;
      });
}

bool checkUnchanged(Token token, int file, std::uint64_t bytesRead) {
  const Opened* record = find(token);
  if (record == nullptr) return failWithHostError(ERROR_INVALID_HANDLE);
  const FileIdentity& then = record->identity;
  FileFacts now;
  DWORD error = ERROR_SUCCESS;
  if (!readFacts(handleOf(file), then.hasChangeTime, now, error)) {
    return failWithHostError(hostErrorOf(error));
  }
  bool same = unchanged(then, now.identity) && bytesRead == then.size;
  if (same) {
    // The handle has just shown the bytes unchanged: the name need only still name that file.
    HANDLE named = INVALID_HANDLE_VALUE;
    Naming naming = Naming::gone;
    if (!nameNow(record->path, then, 0, false, named, naming)) return false;
    if (named != INVALID_HANDLE_VALUE) sys::closeHandle(named);
    same = naming == Naming::theFileOpened || naming == Naming::theFileChanged;
  }
  return same || failWithDosError(kChangedWhileMoved);
}

bool removeRead(Token token) {
  const Opened* record = find(token);
  if (record == nullptr) return failWithHostError(ERROR_INVALID_HANDLE);
  // The file is checked and deleted through one handle, so the file deleted is the one checked;
  // bytes written since its copy was checked would go with it, so a changed file stays.
  HANDLE named = INVALID_HANDLE_VALUE;
  Naming naming = Naming::gone;
  if (!nameNow(record->path, record->identity, DELETE, true, named, naming)) return false;
  // Gone already: nothing is left that could come again.
  if (naming == Naming::gone) return true;
  if (naming != Naming::theFileOpened) {
    sys::closeHandle(named);
    return failWithDosError(kChangedWhileMoved);
  }
  if (!sys::deleteOnClose(named)) return closeAndFail(named, GetLastError());
  // The file goes with the handle, and the handle goes whatever its close answers.
  sys::closeHandle(named);
  return true;
}

bool checkRemovable(Token token, int file) {
  const Opened* record = find(token);
  if (record == nullptr) return failWithHostError(ERROR_INVALID_HANDLE);
  // A read-only file cannot be deleted by anyone until the attribute is cleared.
  FileFacts now;
  DWORD error = ERROR_SUCCESS;
  if (!readFacts(handleOf(file), false, now, error)) return failWithHostError(hostErrorOf(error));
  if ((now.attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return failWithHostError(ERROR_ACCESS_DENIED);
  }
  // What the file's and its directory's permissions and the volume allow is asked as the delete
  // will ask it: by opening the name for deletion.
  const HANDLE probe = openToExamine(record->path.c_str(), DELETE);
  if (probe == INVALID_HANDLE_VALUE) return failWithHostError(lastHostError());
  sys::closeHandle(probe);
  return true;
}

bool publishTemporary(Token token, int& file) {
  const HANDLE handle = handleOf(file);
  Opened* record = find(token);
  if (record == nullptr) return failWithHostError(ERROR_INVALID_HANDLE);
  // The copy shows under its final name as any other file does. NTFS logs changes of metadata in
  // order, so the write-through move below takes this one to the disk with it. A copy the batch
  // closed already (its data durable) is opened for its attributes alone.
  const bool opened = file < 0;
  const HANDLE attributesOf =
      opened ? sys::createFile(record->path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL)
             : handle;
  if (attributesOf == INVALID_HANDLE_VALUE) return failWithHostError(lastHostError());
  FILE_BASIC_INFO basic;
  bool cleared = sys::basicInformation(attributesOf, basic);
  if (cleared) {
    const DWORD shown = basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
    cleared = sys::setAttributes(attributesOf, shown != 0 ? shown : FILE_ATTRIBUTE_NORMAL);
  }
  const int clearError = cleared ? 0 : lastHostError();
  if (opened) sys::closeHandle(attributesOf);  // opened for the attributes only
  if (!cleared) return failWithHostError(clearError);
  // Closed before it is moved, its data already flushed by the caller (syncFile): a close that
  // fails may have lost data, and then the copy gets no name.
  if (file >= 0) {
    file = -1;
    if (!sys::closeHandle(handle)) return failWithHostError(lastHostError());
  }
  // Neither MOVEFILE_REPLACE_EXISTING nor MOVEFILE_COPY_ALLOWED: a destination that exists under
  // any spelling refuses the move (5), and the move never leaves the temporary's volume. Windows
  // gives a program no call that makes a directory entry durable; write-through asks the move to
  // reach the disk before it returns, which is the most it offers.
  if (!sys::moveFile(record->path.c_str(), record->finalPath.c_str(), MOVEFILE_WRITE_THROUGH)) {
    return failWithHostError(lastHostError());
  }
  interrupt_cleanup::forget(record->cleanupSlot);
  record->cleanupSlot = -1;
  return true;
}

bool syncPublishedName(Token token, int file) {
  // Done by the write-through move (publishTemporary).
  static_cast<void>(file);
  return find(token) != nullptr || failWithHostError(ERROR_INVALID_HANDLE);
}

bool removeTemporary(Token token) {
  Opened* record = find(token);
  if (record == nullptr) return failWithHostError(ERROR_INVALID_HANDLE);
  if (!sys::deleteFile(record->path.c_str())) return failWithHostError(lastHostError());
  interrupt_cleanup::forget(record->cleanupSlot);
  record->cleanupSlot = -1;
  return true;
}

void releaseToken(Token token) {
  const Opened* record = find(token);
  if (record == nullptr) return;
  interrupt_cleanup::forget(record->cleanupSlot);
  tokens().release(token);
}

long long readOnce(int file, char* into, std::size_t size) {
  DWORD count = 0;
  if (!sys::readFile(handleOf(file), into, static_cast<DWORD>(std::min(size, kMaxTransfer)),
                     count)) {
    failWithHostError(lastHostError());
    return -1;
  }
  return count;
}

long long writeOnce(int file, const char* bytes, std::size_t size) {
  DWORD count = 0;
  if (!sys::writeFile(handleOf(file), bytes, static_cast<DWORD>(std::min(size, kMaxTransfer)),
                      count)) {
    failWithHostError(lastHostError());
    return -1;
  }
  return count;
}

// Windows starts writing a file's data back by itself; FlushFileBuffers waits for it.
bool startWriteBack(int) { return true; }

// Windows has no sync of a whole volume for an unprivileged program: every copy flushes its own.
DataBarrier dataBarrierFor(int) { return DataBarrier::eachFile; }

bool syncFile(int file) {
  return sys::flushFileBuffers(handleOf(file)) || failWithHostError(lastHostError());
}

bool syncFileSystem(int file) { return syncFile(file); }

bool closeFile(int file) {
  return sys::closeHandle(handleOf(file)) || failWithHostError(lastHostError());
}

}  // namespace host
}  // namespace platform
