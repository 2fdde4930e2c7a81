// The process console on Windows: the console's active screen buffer (CONOUT$), whatever standard
// output and standard error are; where the process has no console (a service, a tosser started
// detached), plain text on standard error. Nothing goes to standard output.
#include <windows.h>

#include <algorithm>

#include "platform/code_page_437.h"
#include "platform/host.h"
#include "platform/process_console.h"
#include "platform/terminal_renderer.h"
#include "platform/win32/host_calls.h"
#include "platform/win32/host_text.h"
#include "platform/win32/interrupt_cleanup.h"

namespace platform {
namespace {

// A console screen buffer. The attribute byte is the console's own: its bits are the CGA colours
// in the same order. The program's text goes out in code page 437; a control byte other than CR
// and LF shows its glyph, as on a DOS screen, and never acts as a control code. Names are UTF-8
// and go out as Unicode, so that they show as typed whatever the console's code page, and none of
// their bytes acts as a control, CR and LF included.
//
// Every change of the console is made under the interrupt guard, so that a Ctrl-C that puts the
// console back is never followed by a change the program was still making.
class ScreenBufferConsole final : public Console {
 public:
  explicit ScreenBufferConsole(HANDLE screen) : screen_(screen) {
    if (screen_ == INVALID_HANDLE_VALUE) return;  // no console: never used
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(screen_, &info)) foundAttribute_ = info.wAttributes;
    // The line feed is the console's own, so the console must process it rather than show it; and
    // a line longer than the screen wraps, as on DOS, rather than being cut at the right edge.
    constexpr DWORD kNeeded = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
    if (GetConsoleMode(screen_, &foundMode_) && (foundMode_ & kNeeded) != kNeeded) {
      sys::setConsoleMode(screen_, foundMode_ | kNeeded);
    }
    foundCodePage_ = GetConsoleOutputCP();
    inCodePage437_ = foundCodePage_ == kDosCodePage || sys::setOutputCodePage(kDosCodePage);
    interrupt_cleanup::rememberConsole(screen_, foundAttribute_, foundCodePage_, foundMode_);
    interrupt_cleanup::guardInterrupts();
  }

  void setAttribute(unsigned char attribute) override {
    const interrupt_cleanup::Hold hold;
    sys::setTextAttribute(screen_, attribute);
  }

  void clearScreen() override {
    const interrupt_cleanup::Hold hold;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(screen_, &info)) return;
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    const COORD origin{0, 0};
    sys::fillCharacters(screen_, L' ', cells, origin);
    sys::fillAttributes(screen_, info.wAttributes, cells, origin);
    sys::setCursorPosition(screen_, origin);
  }

  void write(const char* text, std::size_t length) override {
    const interrupt_cleanup::Hold hold;
    std::size_t run = 0;  // start of the bytes not yet written that go out as they are
    for (std::size_t i = 0; i < length; ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (goesOutAsItIs(byte)) continue;
      writeAsItIs(text + run, i - run);
      run = i + 1;
      if (byte == '\r') {
        carriageReturn();
      } else if (byte == '\n') {
        lineFeed();
      } else {
        writeGlyph(byte);
      }
    }
    writeAsItIs(text + run, length - run);
  }

  // Every byte below 0x20 and 0x7F shows its code-page-437 glyph. A valid UTF-8 sequence shows its
  // character; any other byte above 0x7F, and each byte of a C1 control's form (U+0080-U+009F),
  // which a terminal could take for a control, shows its code-page-437 glyph, as the POSIX
  // terminal shows them.
  void writeName(const char* text, std::size_t length) override {
    const interrupt_cleanup::Hold hold;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    wchar_t wide[256];
    std::size_t used = 0;
    for (std::size_t i = 0; i < length;) {
      const unsigned char byte = bytes[i];
      char32_t codePoint = byte;
      std::size_t taken = 1;
      if (byte < 0x20 || byte == 0x7F) {
        codePoint = cp437CodePoint(byte);
      } else if (byte >= 0x80) {
        taken = decodeSequence(bytes + i, length - i, false, codePoint);
        if (taken == 0 || codePoint <= 0x9F) {
          codePoint = cp437CodePoint(byte);
          taken = 1;
        }
      }
      wchar_t units[2];
      const std::size_t count = toUtf16(codePoint, units);
      if (used + count > sizeof wide / sizeof wide[0]) {
        writeWide(wide, used);
        used = 0;
      }
      for (std::size_t k = 0; k < count; ++k) wide[used++] = units[k];
      i += taken;
    }
    writeWide(wide, used);
  }

  // Leaves the console's colours, code page and mode as the program found them, for the shell
  // after it.
  void finish() override {
    const interrupt_cleanup::Hold hold;
    sys::setTextAttribute(screen_, foundAttribute_);
    if (GetConsoleOutputCP() != foundCodePage_) sys::setOutputCodePage(foundCodePage_);
    DWORD mode = 0;
    if (GetConsoleMode(screen_, &mode) && mode != foundMode_) {
      sys::setConsoleMode(screen_, foundMode_);
    }
  }

 private:
  static constexpr UINT kDosCodePage = 437;
  // The console takes long texts in pieces of this size; older consoles refuse very long writes.
  static constexpr std::size_t kMaxPiece = 4096;

  bool goesOutAsItIs(unsigned char byte) const {
    if (byte < 0x20 || byte == 0x7F) return false;
    return byte < 0x80 || inCodePage437_;
  }

  // A console that fails drops the rest: there is no one to report a console failure to.
  void writeAsItIs(const char* bytes, std::size_t length) {
    while (length > 0) {
      DWORD written = 0;
      const auto piece = static_cast<DWORD>(std::min(length, kMaxPiece));
      if (!sys::writeConsole(screen_, bytes, piece, written) || written == 0) return;
      bytes += written;
      length -= written;
    }
  }

  void writeGlyph(unsigned char byte) {
    const auto glyph = static_cast<wchar_t>(cp437CodePoint(byte));
    writeWide(&glyph, 1);
  }

  void writeWide(const wchar_t* units, std::size_t length) {
    while (length > 0) {
      DWORD written = 0;
      const auto piece = static_cast<DWORD>(std::min(length, kMaxPiece));
      if (!sys::writeConsoleWide(screen_, units, piece, written) || written == 0) return;
      units += written;
      length -= written;
    }
  }

  void carriageReturn() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(screen_, &info)) return;
    sys::setCursorPosition(screen_, COORD{0, info.dwCursorPosition.Y});
  }

  // Down one line in the same column. The console's own line feed moves down, scrolling the buffer
  // at its bottom as only the console itself knows how to (its window may follow the cursor), but
  // it also returns to the left margin; the cursor then goes back to its column.
  void lineFeed() {
    CONSOLE_SCREEN_BUFFER_INFO before{};
    if (!GetConsoleScreenBufferInfo(screen_, &before)) return;
    DWORD written = 0;
    if (!sys::writeConsole(screen_, "\n", 1, written)) return;
    CONSOLE_SCREEN_BUFFER_INFO after{};
    if (!GetConsoleScreenBufferInfo(screen_, &after)) return;
    sys::setCursorPosition(screen_, COORD{before.dwCursorPosition.X, after.dwCursorPosition.Y});
  }

  HANDLE screen_;
  WORD foundAttribute_ = 0x07;
  DWORD foundMode_ = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
  UINT foundCodePage_ = 0;
  bool inCodePage437_ = false;
};

// Standard error, written whole. A handle that fails drops the rest, since there is no one to
// report a console failure to.
class StandardErrorSink final : public ByteSink {
 public:
  void put(const char* bytes, std::size_t length) override {
    const HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
    if (standardError == nullptr || standardError == INVALID_HANDLE_VALUE) return;
    while (length > 0) {
      DWORD written = 0;
      const auto piece = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
      if (!sys::writeStandardError(standardError, bytes, piece, written) || written == 0) return;
      bytes += written;
      length -= written;
    }
  }
};

// The console's screen buffer, or INVALID_HANDLE_VALUE when the process has no console.
HANDLE openScreenBuffer() {
  const HANDLE screen = sys::createFile(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
  if (screen == INVALID_HANDLE_VALUE) return screen;
  DWORD mode = 0;
  if (!GetConsoleMode(screen, &mode)) {
    sys::closeHandle(screen);
    return INVALID_HANDLE_VALUE;
  }
  return screen;
}

// The screen buffer, or standard error as plain text where the process has no console.
class WindowsConsole {
 public:
  WindowsConsole()
      : screen_(openScreenBuffer()),
        screenBuffer_(screen_),
        plainText_(RenderStyle::plainText, standardError_) {}

  Console& console() {
    if (screen_ != INVALID_HANDLE_VALUE) return screenBuffer_;
    return plainText_;
  }

 private:
  HANDLE screen_;  // left open until the process ends, so that late text still shows
  ScreenBufferConsole screenBuffer_;
  StandardErrorSink standardError_;
  TerminalRenderer plainText_;
};

}  // namespace

Console& host::console() {
  static WindowsConsole instance;
  return instance.console();
}

}  // namespace platform
