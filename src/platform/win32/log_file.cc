// The run's log on a Windows host: the file FERROW_LOG names, opened for appending only, so that
// every line is one write at the end of the file whoever else appends to it.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <cstdlib>

#include "platform/log_host.h"
#include "platform/screen_texts.h"
#include "platform/win32/host_calls.h"
#include "platform/win32/host_text.h"

namespace platform {
namespace host {
namespace {

const wchar_t* logPathWide() {
  const wchar_t* path = _wgetenv(L"FERROW_LOG");
  return path != nullptr && *path != L'\0' ? path : nullptr;
}

}  // namespace

const char* logPathShown() {
  const wchar_t* path = logPathWide();
  if (path == nullptr) return nullptr;
  static char shown[MAX_PATH * 3 + 1];
  // A path too long to show is named by its variable.
  if (!encodeProgramText(path, shown, sizeof shown)) return texts::kLogPathByVariable;
  return shown;
}

int openLog(int& file) {
  file = -1;
  const wchar_t* path = logPathWide();
  if (path == nullptr) return ERROR_ENVVAR_NOT_FOUND;
  const HANDLE handle = sys::createLog(path);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  file = static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
  return 0;
}

int appendToLog(int file, const char* bytes, std::size_t length) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the int keeps a handle's 32 significant bits
  const HANDLE handle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file));
  DWORD written = 0;
  if (!sys::appendLog(handle, bytes, static_cast<DWORD>(length), written)) {
    return static_cast<int>(GetLastError());
  }
  return written == length ? 0 : ERROR_DISK_FULL;
}

std::size_t logStamp(char* buffer, std::size_t size) {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  const int length = std::snprintf(buffer, size, "%04u-%02u-%02u %02u:%02u:%02u [%lu] ",
                                   local.wYear, local.wMonth, local.wDay, local.wHour,
                                   local.wMinute, local.wSecond, GetCurrentProcessId());
  return length > 0 && static_cast<std::size_t>(length) < size ? static_cast<std::size_t>(length)
                                                               : 0;
}

void closeLog(int file) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the int keeps a handle's 32 significant bits
  sys::closeHandle(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file)));
}

}  // namespace host
}  // namespace platform
