// The Windows host's files for BinaryStream: file handles, opened by their UTF-16 names.
//
// The handle is kept in the stream's int: Windows gives 64-bit processes handles whose upper 32
// bits are insignificant (so that they can be shared with 32-bit ones), and a file handle's value
// is positive, so it survives the narrowing and sign extension unchanged; handleFits() checks it.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/binary_stream_host.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/win32/host_text.h"
#include "platform/temporary_suffix.h"

namespace platform {
namespace stream_host {
namespace {

HANDLE handleOf(int file) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file)); }

int fileOf(HANDLE handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle)); }

bool handleFits(HANDLE handle) { return fileOf(handle) >= 0 && handleOf(fileOf(handle)) == handle; }

// One host call moves at most this many bytes: ReadFile and WriteFile count in DWORDs.
constexpr std::size_t kMaxTransfer = 1u << 30;

// Opens `path` as a file: an existing one to read, or a new or emptied one to write, or (with
// `exclusive`) a new one only. Sets `file` and returns 0, or returns the host error.
int openHandle(const WidePath& path, bool forWriting, bool exclusive, int& file) {
  // CREATE_ALWAYS empties an existing file in place (the name's own spelling stays); CREATE_NEW
  // refuses a name that is taken. Other processes may read the file meanwhile, never write it.
  const DWORD access = forWriting ? GENERIC_WRITE : GENERIC_READ;
  const DWORD creation = !forWriting ? OPEN_EXISTING : exclusive ? CREATE_NEW : CREATE_ALWAYS;
  const HANDLE handle = CreateFileW(path.text, access, FILE_SHARE_READ, nullptr, creation,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastHostError();
  if (!handleFits(handle)) {
    CloseHandle(handle);
    return ERROR_INVALID_HANDLE;
  }
  file = fileOf(handle);
  return 0;
}

// A fresh temporary name in `place`: "." + its name + "." + six random letters and digits, such
// as "D:\IN\.00AB0001.PKT.k3Xz9a". Ending in the suffix rather than in the packet's extension, it
// is never taken for a packet by a processor that looks for *.PKT. False with lastError() set when
// the host gives no random bytes, when the name is no file name (5), or when the result would not
// fit.
bool makeTemporaryName(const NewFilePlace& place, TemporaryName& temporary) {
  temporary.hostPath[0] = '\0';
  if (place.name.empty() || place.name == "." || place.name == "..") {
    setLastHostError(ERROR_ACCESS_DENIED);  // a directory, not a file, would take the copy's place
    return false;
  }

  unsigned char random[kTemporarySuffixLength];
  const NTSTATUS status =
      BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) {
    setLastHostError(ERROR_GEN_FAILURE);
    return false;
  }
  char suffix[kTemporarySuffixLength + 1];
  makeTemporarySuffix(random, suffix);

  const int length = std::snprintf(temporary.hostPath, sizeof temporary.hostPath, "%s.%s.%s",
                                   place.directory.c_str(), place.name.c_str(), suffix);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof temporary.hostPath) {
    temporary.hostPath[0] = '\0';
    setLastHostError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  return true;
}

}  // namespace

int notOpenError() { return ERROR_INVALID_HANDLE; }

int deviceFullError() { return ERROR_DISK_FULL; }

int openFile(const char* path, bool forWriting, int& file) {
  file = -1;
  WidePath widePath;
  if (!toWidePath(path, widePath)) return 0;
  // A directory opened without backup semantics fails with ERROR_ACCESS_DENIED, as DOS refuses
  // to open one as a file.
  return openHandle(widePath, forWriting, false, file);
}

bool findNewFilePlace(const char* destination, NewFilePlace& place) {
  if (destination == nullptr) {
    setLastHostError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The directory stays as the caller spelled it, up to and with its last separator or the
  // drive's colon; the file system finds the drive and the names itself.
  std::size_t nameStart = 0;
  for (std::size_t i = 0; destination[i] != '\0'; ++i) {
    if (destination[i] == '\\' || destination[i] == '/' || (i == 1 && destination[i] == ':')) {
      nameStart = i + 1;
    }
  }
  place.directory.assign(destination, nameStart);
  place.name.assign(destination + nameStart);
  return true;
}

int openNewFile(const NewFilePlace& place, TemporaryName& temporary, int& file) {
  file = -1;
  if (!makeTemporaryName(place, temporary)) return 0;
  WidePath widePath;
  if (!toWidePath(temporary.hostPath, widePath)) {
    temporary.hostPath[0] = '\0';
    return 0;
  }
  return openHandle(widePath, true, true, file);
}

bool isNameTaken(int hostError) {
  return hostError == ERROR_FILE_EXISTS || hostError == ERROR_ALREADY_EXISTS;
}

long long readOnce(int file, char* into, std::size_t size, int& error) {
  DWORD count = 0;
  if (!ReadFile(handleOf(file), into, static_cast<DWORD>(std::min(size, kMaxTransfer)), &count,
                nullptr)) {
    error = lastHostError();
    return -1;
  }
  return count;
}

long long writeOnce(int file, const char* bytes, std::size_t size, int& error) {
  DWORD count = 0;
  if (!WriteFile(handleOf(file), bytes, static_cast<DWORD>(std::min(size, kMaxTransfer)), &count,
                 nullptr)) {
    error = lastHostError();
    return -1;
  }
  return count;
}

int syncFile(int file) { return FlushFileBuffers(handleOf(file)) ? 0 : lastHostError(); }

int closeFile(int file) { return CloseHandle(handleOf(file)) ? 0 : lastHostError(); }

}  // namespace stream_host
}  // namespace platform
