// DOS text on a Windows host: the program's paths are code page 437, the host's are UTF-16. Only
// the Windows sources of platform/ use it.
#pragma once

#include <windows.h>

#include <cstddef>

namespace platform {

// A path as the host's wide calls take it. Without the "\\?\" prefix they take no more than
// MAX_PATH characters, so a longer path is refused here rather than by the host.
struct WidePath {
  wchar_t text[MAX_PATH] = {};
};

// Converts the code-page-437 path `dosPath` for a host call. False, with lastError() set, when it
// is null or does not fit (error ERROR_FILENAME_EXCED_RANGE).
bool toWidePath(const char* dosPath, WidePath& widePath);

// Converts a host text back into code page 437 in `buffer` (`size` bytes, terminator included).
// False, with `buffer` empty and lastError() set, when it does not fit or holds a character code
// page 437 lacks: a name shown or used with a stand-in character would name another file.
bool toDosText(const wchar_t* hostText, char* buffer, std::size_t size);

}  // namespace platform
