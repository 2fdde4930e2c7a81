#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/heap.h"
#include "platform/host.h"
#include "platform/process_console.h"
#include "platform/screen_texts.h"

namespace platform {
namespace {

Console* installedConsole = nullptr;

// Room for every line the program prints in the usual run; longer texts go to the heap.
constexpr std::size_t kUsualTextSize = 256;

}  // namespace

Console& console() { return installedConsole != nullptr ? *installedConsole : processConsole(); }

void installConsole(Console* replacement) { installedConsole = replacement; }

void consoleHandOn() {
  if (installedConsole != nullptr) {
    installedConsole->handOn();
  } else {
    handOnProcessConsole();
  }
}

void consoleWrite(const char* text) { console().write(text, std::strlen(text)); }

void consoleWriteName(const char* text) { console().writeName(text, std::strlen(text)); }

void consolePrint(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  char usual[kUsualTextSize];
  // Formats and measures at once: the result is the whole text's length, however much fit.
  const int measured = std::vsnprintf(usual, sizeof usual, format, arguments);
  va_end(arguments);
  if (measured < 0) {
    // An encoding error or a text beyond INT_MAX: nothing trustworthy was formatted.
    va_end(again);
    return;
  }
  const auto length = static_cast<std::size_t>(measured);
  if (length < sizeof usual) {
    va_end(again);
    console().write(usual, length);
    return;
  }
  auto* whole = static_cast<char*>(allocate(length + 1));
  if (whole == nullptr) {
    va_end(again);
    console().write(usual, sizeof usual - 1);
    console().write(texts::kTextCutShort, sizeof texts::kTextCutShort - 1);
    return;
  }
  std::vsnprintf(whole, length + 1, format, again);
  va_end(again);
  console().write(whole, length);
  release(whole);
}

}  // namespace platform
