// Whether the user's locale asks for UTF-8 text, read from the locale variables alone.
#pragma once

#include "platform_internal.h"  // on the include path of the platform and its tests only

namespace platform {

// True when the locale that governs character types names the UTF-8 codeset ("C.UTF-8",
// "de_DE.utf8@euro"). The first variable that is set and not empty governs, in the order the C
// library uses: LC_ALL, then LC_CTYPE, then LANG; none at all means the "C" locale, which is not
// UTF-8. Any argument may be null (unset).
//
// The console decides from the variables rather than through setlocale() and nl_langinfo(), because
// setlocale() would change the whole process's locale, and with it the character classes and case
// mapping that everything else in the program sees.
bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);

}  // namespace platform
