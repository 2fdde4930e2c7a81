#include "platform/win32/host_text.h"

#include <climits>

#include "platform/dos_error.h"

namespace platform {
namespace {

// Fixed rather than the system's OEM code page, so that a path means the same bytes on every
// Windows, as the console shows them.
constexpr UINT kDosCodePage = 437;

bool fail(char* buffer, std::size_t size, DWORD hostError) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  setLastHostError(static_cast<int>(hostError));
  return false;
}

}  // namespace

bool toWidePath(const char* dosPath, WidePath& widePath) {
  widePath.text[0] = L'\0';
  if (dosPath == nullptr) {
    setLastHostError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // Every byte has a character in code page 437, so only a path that does not fit can fail.
  const int length =
      MultiByteToWideChar(kDosCodePage, MB_ERR_INVALID_CHARS, dosPath, -1, widePath.text, MAX_PATH);
  if (length == 0) {
    const DWORD error = GetLastError();
    widePath.text[0] = L'\0';
    setLastHostError(
        static_cast<int>(error == ERROR_INSUFFICIENT_BUFFER ? ERROR_FILENAME_EXCED_RANGE : error));
    return false;
  }
  return true;
}

bool toDosText(const wchar_t* hostText, char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return fail(buffer, size, ERROR_FILENAME_EXCED_RANGE);
  const int room = size > INT_MAX ? INT_MAX : static_cast<int>(size);
  BOOL usedStandIn = FALSE;
  const int length = WideCharToMultiByte(kDosCodePage, WC_NO_BEST_FIT_CHARS, hostText, -1, buffer,
                                         room, nullptr, &usedStandIn);
  if (length == 0) {
    const DWORD error = GetLastError();
    return fail(buffer, size,
                error == ERROR_INSUFFICIENT_BUFFER ? ERROR_FILENAME_EXCED_RANGE : error);
  }
  if (usedStandIn) return fail(buffer, size, ERROR_NO_UNICODE_TRANSLATION);
  return true;
}

}  // namespace platform
