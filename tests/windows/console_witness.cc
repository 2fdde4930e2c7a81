// Runs a program on this process's console and, once it has ended, prints how it ended and the
// console's text attribute before and after it, as a line for drive_tests.sh to read:
//   witness: ended C000013A, attribute 0x07 before, 0x07 after
// The console's attribute outlives the program that set it, but Wine gives every program started
// from a terminal a console of its own: only a process that shares the console can see what a
// program left in it. A Ctrl-C meant for the program is ignored here.
//
//   console_witness.exe PROGRAM [ARGUMENT...]   (PROGRAM a Windows path; no argument with a space)
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

BOOL WINAPI ignore(DWORD) { return TRUE; }

WORD attributeNow(HANDLE screen) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  return GetConsoleScreenBufferInfo(screen, &info) ? info.wAttributes : 0xFFFF;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  SetConsoleCtrlHandler(ignore, TRUE);
  const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
  const WORD before = attributeNow(screen);
  std::wstring commandLine;
  for (int i = 1; i < argc; ++i) commandLine += std::wstring(i > 1 ? L" " : L"") + argv[i];
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::printf("witness: cannot start the program: %lu\n", GetLastError());
    return 2;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  const WORD after = attributeNow(screen);
  std::printf("witness: ended %08lX, attribute 0x%02X before, 0x%02X after\n", code, before, after);
  return 0;
}
