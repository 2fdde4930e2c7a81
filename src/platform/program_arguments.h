// The command line of a Windows process as the program takes it (a service of the Windows host
// only): each argument as Windows gave it in UTF-16 (wmain), turned into the program's UTF-8
// (win32/host_text.h), so that a path reaches the wide file calls again with exactly its
// characters, whatever the ANSI code page.
#pragma once

namespace platform {

// Converts the `argc` arguments `wide` and sets `narrow` to them, null-terminated, in storage kept
// for the life of the process; nothing is allocated, so nothing can fail for want of memory. False
// only for more than the longest command line Windows passes (32767 characters) can hold.
bool programArguments(int argc, wchar_t** wide, char**& narrow);

}  // namespace platform
