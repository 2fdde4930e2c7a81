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
#include <map>
#include <string>
#include <utility>

#include "platform/dos_error.h"
#include "platform/dos_error_table.h"
#include "platform/host.h"
#include "platform/temporary_suffix.h"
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

// The records behind the tokens given out and not yet released. A run holds two at a time, so the
// tokens need not be small; they are not reused while the process lasts.
struct TokenTable {
  std::map<host::Token, Opened> records;
  host::Token next = 0;
};

TokenTable& tokens() {
  static TokenTable table;
  return table;
}

// A new token for `record`.
host::Token remember(Opened record) {
  TokenTable& table = tokens();
  const host::Token token = table.next++;
  table.records.emplace(token, std::move(record));
  return token;
}

Opened* find(host::Token token) {
  std::map<host::Token, Opened>& records = tokens().records;
  const auto found = records.find(token);
  return found == records.end() ? nullptr : &found->second;
}

// Closes `handle` and fails with `hostError`, which the close cannot change.
bool closeAndFail(HANDLE handle, DWORD hostError) {
  sys::closeHandle(handle);
  return failWithHostError(hostError);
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

// A fresh temporary name beside `destination`, as typed: its directory, then "." + its name + "."
// + six random letters and digits, such as "D:\IN\.00AB0001.PKT.k3Xz9a". Ending in the suffix
// rather than in the packet's extension, it is never taken for a packet by a processor that looks
// for *.PKT, nor is one that a crash left behind.
bool temporaryNameFor(const char* destination, std::wstring& temporary) {
  // The directory stays as the caller spelled it, up to and with its last separator or the drive's
  // colon; the file system finds the drive and the names itself.
  std::size_t nameStart = 0;
  for (std::size_t i = 0; destination[i] != '\0'; ++i) {
    if (destination[i] == '\\' || destination[i] == '/' || (i == 1 && destination[i] == ':')) {
      nameStart = i + 1;
    }
  }
  const std::string name = destination + nameStart;
  // A directory, not a file, would take the copy's place.
  if (name.empty() || name == "." || name == "..") return failWithHostError(ERROR_ACCESS_DENIED);
  unsigned char random[kTemporarySuffixLength];
  if (!drawTemporaryRandom(random) && !sys::randomBytes(random, sizeof random)) {
    return failWithHostError(GetLastError());
  }
  char suffix[kTemporarySuffixLength + 1];
  makeTemporarySuffix(random, suffix);
  const std::string path = std::string(destination, nameStart) + "." + name + "." + suffix;
  return widen(path.c_str(), temporary);
}

bool nameTaken(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

// Opens what `path` names now (with `access` besides the attributes) to tell whether it is still
// `identity`'s file, and leaves it open in `named` for the caller to close: INVALID_HANDLE_VALUE,
// and `same` false, when the path names nothing. False with lastError() set when it cannot be
// told.
// `same`: the name names the file of `identity`, and with `asItWas`, unchanged since (size, times).
bool stillNames(const std::wstring& path, const FileIdentity& identity, DWORD access, HANDLE& named,
                bool& same, bool asItWas = false) {
  same = false;
  named = openToExamine(path.c_str(), access);
  if (named == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return namesNothing(error) || failWithHostError(error);
  }
  FileIdentity now;
  bool regular = false;
  DWORD error = ERROR_SUCCESS;
  if (!readIdentity(named, asItWas && identity.hasChangeTime, now, regular, error)) {
    sys::closeHandle(named);
    named = INVALID_HANDLE_VALUE;
    return failWithHostError(error);
  }
  same = asItWas ? unchanged(identity, now) : sameFile(identity, now);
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
  if (handle == INVALID_HANDLE_VALUE) return failWithHostError(GetLastError());
  FileIdentity identity;
  bool regular = false;
  DWORD error = ERROR_SUCCESS;
  if (!readIdentity(handle, true, identity, regular, error)) return closeAndFail(handle, error);
  if (!regular) {
    sys::closeHandle(handle);
    return failWithDosError(kNotRegularFile);
  }
  if (!adopt(handle, file)) return false;
  token = remember(Opened{wide, std::wstring(), identity});
  return true;
}

// Windows keeps no POSIX permission bits: a new file takes its folder's inherited access, which is
// what a file moved within the volume keeps too, so `like` asks nothing of this host.
bool createTemporary(const char* destination, Token like, int& file, Token& token) {
  static_cast<void>(like);
  // A taken name is someone else's file (another run's copy, or one a crash left behind); a few
  // fresh suffixes make a clash of six random characters all but impossible.
  constexpr int kNamesToTry = 8;
  file = -1;
  token = -1;
  std::wstring finalPath;
  if (destination == nullptr) return failWithHostError(ERROR_INVALID_PARAMETER);
  if (!widen(destination, finalPath)) return false;
  interrupt_cleanup::guardInterrupts();
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < kNamesToTry; ++attempt) {
    std::wstring temporary;
    if (!temporaryNameFor(destination, temporary)) return false;
    // A Ctrl-C meanwhile waits until the file is registered for its removal.
    const interrupt_cleanup::Hold hold;
    // CREATE_NEW never opens a file that exists. A leading dot hides nothing on Windows; the
    // attribute does, until the copy is published. Shared for deleting, so that a Ctrl-C can
    // remove the file while it is open; no other process may write it.
    const HANDLE handle =
        sys::createFile(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                        CREATE_NEW, FILE_ATTRIBUTE_HIDDEN);
    if (handle != INVALID_HANDLE_VALUE) {
      if (!adopt(handle, file)) {
        sys::deleteFile(temporary.c_str());
        return false;
      }
      const int slot = interrupt_cleanup::remember(temporary.c_str());
      token = remember(Opened{temporary, finalPath, FileIdentity{}, slot});
      return true;
    }
    error = GetLastError();
    if (!nameTaken(error)) break;
  }
  return failWithHostError(error);
}

bool checkUnchanged(Token token, int file, std::uint64_t bytesRead) {
  const Opened* record = find(token);
  if (record == nullptr) return failWithHostError(ERROR_INVALID_HANDLE);
  const FileIdentity& then = record->identity;
  FileIdentity now;
  bool regular = false;
  DWORD error = ERROR_SUCCESS;
  if (!readIdentity(handleOf(file), then.hasChangeTime, now, regular, error)) {
    return failWithHostError(error);
  }
  bool same = unchanged(then, now) && bytesRead == then.size;
  if (same) {
    HANDLE named = INVALID_HANDLE_VALUE;
    if (!stillNames(record->path, then, 0, named, same)) return false;
    if (named != INVALID_HANDLE_VALUE) sys::closeHandle(named);
  }
  return same || failWithDosError(kChangedWhileMoved);
}

bool removeRead(Token token) {
  const Opened* record = find(token);
  if (record == nullptr) return failWithHostError(ERROR_INVALID_HANDLE);
  // The file is checked and deleted through one handle, so the file deleted is the one checked;
  // bytes written since its copy was checked would go with it, so a changed file stays.
  HANDLE named = INVALID_HANDLE_VALUE;
  bool same = false;
  if (!stillNames(record->path, record->identity, DELETE, named, same, true)) return false;
  // Gone already: nothing is left that could come again.
  if (named == INVALID_HANDLE_VALUE) return true;
  if (!same) {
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
  FileIdentity now;
  bool regular = false;
  DWORD error = ERROR_SUCCESS;
  if (!readIdentity(handleOf(file), false, now, regular, error)) return failWithHostError(error);
  if ((now.attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return failWithHostError(ERROR_ACCESS_DENIED);
  }
  // What the file's and its directory's permissions and the volume allow is asked as the delete
  // will ask it: by opening the name for deletion.
  const HANDLE probe = openToExamine(record->path.c_str(), DELETE);
  if (probe == INVALID_HANDLE_VALUE) return failWithHostError(GetLastError());
  sys::closeHandle(probe);
  return true;
}

bool publishTemporary(Token token, int& file) {
  const HANDLE handle = handleOf(file);
  Opened* record = find(token);
  if (record == nullptr) return failWithHostError(ERROR_INVALID_HANDLE);
  // The copy shows under its final name as any other file does. NTFS logs changes of metadata in
  // order, so the write-through move below takes this one to the disk with it.
  FILE_BASIC_INFO basic;
  if (!sys::basicInformation(handle, basic)) return failWithHostError(GetLastError());
  const DWORD shown = basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
  if (!sys::setAttributes(handle, shown != 0 ? shown : FILE_ATTRIBUTE_NORMAL)) {
    return failWithHostError(GetLastError());
  }
  // Closed before it is moved, its data already flushed by the caller (syncFile): a close that
  // fails may have lost data, and then the copy gets no name.
  if (file >= 0) {
    file = -1;
    if (!sys::closeHandle(handle)) return failWithHostError(GetLastError());
  }
  // Neither MOVEFILE_REPLACE_EXISTING nor MOVEFILE_COPY_ALLOWED: a destination that exists under
  // any spelling refuses the move (5), and the move never leaves the temporary's volume. Windows
  // gives a program no call that makes a directory entry durable; write-through asks the move to
  // reach the disk before it returns, which is the most it offers.
  if (!sys::moveFile(record->path.c_str(), record->finalPath.c_str(), MOVEFILE_WRITE_THROUGH)) {
    return failWithHostError(GetLastError());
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
  if (!sys::deleteFile(record->path.c_str())) return failWithHostError(GetLastError());
  interrupt_cleanup::forget(record->cleanupSlot);
  record->cleanupSlot = -1;
  return true;
}

void releaseToken(Token token) {
  const Opened* record = find(token);
  if (record == nullptr) return;
  interrupt_cleanup::forget(record->cleanupSlot);
  tokens().records.erase(token);
}

long long readOnce(int file, char* into, std::size_t size, int& error) {
  DWORD count = 0;
  if (!sys::readFile(handleOf(file), into, static_cast<DWORD>(std::min(size, kMaxTransfer)),
                     count)) {
    error = static_cast<int>(GetLastError());
    return -1;
  }
  return count;
}

long long writeOnce(int file, const char* bytes, std::size_t size, int& error) {
  DWORD count = 0;
  if (!sys::writeFile(handleOf(file), bytes, static_cast<DWORD>(std::min(size, kMaxTransfer)),
                      count)) {
    error = static_cast<int>(GetLastError());
    return -1;
  }
  return count;
}

// Windows starts writing a file's data back by itself; FlushFileBuffers waits for it.
int startWriteBack(int) { return 0; }

// Windows has no sync of a whole volume for an unprivileged program: every copy flushes its own.
DataBarrier dataBarrierFor(int) { return DataBarrier::eachFile; }

int syncFile(int file) {
  return sys::flushFileBuffers(handleOf(file)) ? 0 : static_cast<int>(GetLastError());
}

int syncFileSystem(int file) { return syncFile(file); }

int closeFile(int file) {
  return sys::closeHandle(handleOf(file)) ? 0 : static_cast<int>(GetLastError());
}

}  // namespace host
}  // namespace platform
