// The working directory of a Windows process, with its drive: "C:\FIDO", or "C:\" at a root.
#include <windows.h>

#include "platform/host.h"
#include "platform/working_directory_failure.h"
#include "platform/win32/host_calls.h"
#include "platform/win32/host_error.h"
#include "platform/win32/host_text.h"

namespace platform {

// The host keeps the directory within MAX_PATH characters; no buffer this program passes comes near
// that length.
bool host::readWorkingDirectory(char* buffer, std::size_t size) {
  wchar_t text[MAX_PATH];
  const DWORD length = sys::currentDirectory(MAX_PATH, text);
  if (length == 0) return failWorkingDirectory(buffer, size, lastHostError());
  if (length >= MAX_PATH) {
    return failWorkingDirectory(buffer, size, ERROR_FILENAME_EXCED_RANGE);
  }
  return toProgramText(text, buffer, size);
}

}  // namespace platform
