// The DOS file services on Windows. Drives, backslashes and case-insensitive names are the file
// system's own, so paths go to the host as they are, only widened from UTF-8.
#include "platform/files.h"

#include <windows.h>

#include <cwchar>

#include "platform/dos_error.h"
#include "platform/dos_error_table.h"
#include "platform/dos_name.h"
#include "platform/win32/file_identity.h"
#include "platform/win32/host_calls.h"
#include "platform/win32/host_error.h"
#include "platform/win32/host_text.h"

namespace platform {
namespace {

// Reads the identity of what `path` names, without following a reparse point in its last
// component. False with the host error in `error` when it cannot be told (a path that names
// nothing among them).
bool examine(const WidePath& path, FileFacts& facts, DWORD& error) {
  const HANDLE handle = openToExamine(path.text, 0);
  if (handle == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return false;
  }
  const bool known = readFacts(handle, false, facts, error);
  sys::closeHandle(handle);  // opened to look at only: nothing depends on its close
  return known;
}

}  // namespace

bool renameFile(const char* source, const char* destination) {
  WidePath wideSource;
  WidePath wideDestination;
  if (!toWidePath(source, wideSource) || !toWidePath(destination, wideDestination)) return false;
  // Only regular files are packets: a directory, a device or a reparse point (a symbolic link, a
  // junction) moved into the output would be taken for one, or name something else there.
  FileFacts moved;
  DWORD error = ERROR_SUCCESS;
  if (!examine(wideSource, moved, error)) return failWithHostError(hostErrorOf(error));
  if (!moved.regular) return failWithDosError(kNotRegularFile);
  // The move itself refuses an existing name, but takes a rename of a file onto another of its
  // own names (the same path, a hard link, a directory reached through a link) for a success that
  // changes nothing; so an existing destination is refused here. Its volume is the one the move
  // would write to: another drive comes back as 17 whatever is there, so that a move between
  // drives always takes the copy's road, which refuses the existing name itself.
  FileFacts existing;
  if (examine(wideDestination, existing, error)) {
    return failWithDosError(existing.identity.device != moved.identity.device ? kNotSameDevice
                                                                              : kPermissionDenied);
  }
  if (!namesNothing(error)) return failWithHostError(hostErrorOf(error));
  // Neither MOVEFILE_COPY_ALLOWED nor MOVEFILE_REPLACE_EXISTING: a rename within one volume that
  // never replaces a name that appears meanwhile; another volume fails with ERROR_NOT_SAME_DEVICE.
  if (!sys::moveFile(wideSource.text, wideDestination.text, 0)) {
    return failWithHostError(lastHostError());
  }
  return true;
}

bool fileExists(const char* path, bool& exists) {
  exists = false;
  WidePath widePath;
  if (!toWidePath(path, widePath)) return false;
  // The file system's lookup is case-insensitive: any spelling of the name is found. A reparse
  // point is itself something, whatever it points to.
  if (sys::fileAttributes(widePath.text) != INVALID_FILE_ATTRIBUTES) {
    exists = true;
    return true;
  }
  const DWORD error = GetLastError();
  // A directory on the way that is missing holds nothing; a name the file system cannot hold (a
  // wildcard) names nothing.
  if (namesNothing(error) || error == ERROR_INVALID_NAME) return true;
  return failWithHostError(hostErrorOf(error));
}

bool checkOutputDirectory(const char* path) {
  WidePath widePath;
  if (!toWidePath(path, widePath)) return false;
  // The output path comes with its closing backslash, which Windows takes, after a file's name, for
  // a name it cannot hold; the directory is asked about without it (a root keeps its own).
  wchar_t* text = widePath.text;
  std::size_t length = std::wcslen(text);
  const std::size_t root = text[0] != L'\0' && text[1] == L':' ? 3 : 1;
  while (length > root && isDosSeparator(text[length - 1])) {
    text[--length] = L'\0';
  }
  const DWORD attributes = sys::fileAttributes(widePath.text);
  if (attributes == INVALID_FILE_ATTRIBUTES) return failWithHostError(lastHostError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return failWithDosError(kNotADirectory);
  // Whether this process may create files there, asked of the directory's permissions and of the
  // volume as the copy's create will ask: by opening it to add a file. The read-only attribute of
  // a directory forbids nothing on Windows, so it is not consulted.
  const HANDLE directory = openToExamine(widePath.text, FILE_ADD_FILE);
  if (directory == INVALID_HANDLE_VALUE) return failWithHostError(lastHostError());
  sys::closeHandle(directory);
  return true;
}

// The file system looks names up itself; nothing is cached.
void forgetCachedDirectories() {}

}  // namespace platform
