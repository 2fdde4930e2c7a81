// Text on a Windows host. The program keeps every name and path as UTF-8, the host's are UTF-16:
// a path goes to the host's wide calls with exactly the characters it arrived with, whatever the
// code pages. The program's own text (the banner, the reasons) stays code page 437. Only the
// Windows sources of platform/ and the Windows entry use it.
//
// The UTF-8 is WTF-8: a lone surrogate, which Windows allows in a name, is kept as its own
// three-byte form, so that every name Windows can hold comes back to it unchanged.
#pragma once

#include "platform_internal.h"  // on the include path of the platform and its tests only

#include <windows.h>

#include <cstddef>

namespace platform {

// A path as the host's wide calls take it. Without the "\\?\" prefix they take no more than
// MAX_PATH characters, so a longer path is refused here rather than by the host.
struct WidePath {
  wchar_t text[MAX_PATH] = {};
};

// Converts the program's path `path` for a host call. False, with lastError() set, when it is null
// (ERROR_INVALID_PARAMETER), is not WTF-8 (ERROR_NO_UNICODE_TRANSLATION) or does not fit
// (ERROR_FILENAME_EXCED_RANGE).
bool toWidePath(const char* path, WidePath& widePath);

// Converts the host text `hostText` into the program's UTF-8 in `buffer` (`size` bytes, terminator
// included). False, with `buffer` empty and lastError() set to ERROR_FILENAME_EXCED_RANGE, when it
// does not fit: a name is never cut. Every UTF-16 text has a form, so nothing else can fail.
bool toProgramText(const wchar_t* hostText, char* buffer, std::size_t size);

// The same without touching lastError(), for the host call table: false, with `buffer` empty,
// when it does not fit.
bool encodeProgramText(const wchar_t* hostText, char* buffer, std::size_t size);

// Writes the UTF-16 form of `codePoint` into `units` and returns its length: 2 above U+FFFF, else 1
// (a surrogate code point, as WTF-8 keeps it, is one unit of its own).
std::size_t toUtf16(char32_t codePoint, wchar_t (&units)[2]);

// The length of the WTF-8 sequence at `text` (`available` bytes, the first above 0x7F) and its code
// point in `codePoint`, or 0 when the bytes there form none: overlong forms, code points above
// U+10FFFF and a sequence cut short are none. With `surrogates` false a surrogate is none either,
// which leaves strict UTF-8.
std::size_t decodeSequence(const unsigned char* text, std::size_t available, bool surrogates,
                           char32_t& codePoint);

}  // namespace platform
