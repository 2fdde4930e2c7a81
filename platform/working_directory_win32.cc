// The working directory of a Windows process, with its drive: "C:\FIDO", or "C:\" at a root.
#include "platform/working_directory.h"

#include <windows.h>

#include "platform/dos_error.h"
#include "platform/faults.h"
#include "platform/host_text_win32.h"

namespace platform {
namespace {

bool fail(char* buffer, std::size_t size, int hostError) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  setLastHostError(hostError);
  return false;
}

}  // namespace

// The host keeps the directory within MAX_PATH characters; no buffer this program passes comes near
// that length.
bool readWorkingDirectory(char* buffer, std::size_t size) {
  if (const int hostError = faults::check(FaultPoint::workingDirectory); hostError != 0) {
    return fail(buffer, size, hostError);
  }
  wchar_t text[MAX_PATH];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH, text);
  if (length == 0) return fail(buffer, size, lastHostError());
  if (length >= MAX_PATH) return fail(buffer, size, ERROR_FILENAME_EXCED_RANGE);
  return toDosText(text, buffer, size);
}

}  // namespace platform
