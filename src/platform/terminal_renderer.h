// Renders the console's operations as bytes for a host stream: a terminal, which gets escape
// sequences, or a plain text log. Portable and free of host calls; the host's console file picks
// the style and supplies the sink.
#pragma once

#include <cstddef>

#include "platform/console.h"

namespace platform {

// Where rendered bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes all `length` bytes. A sink that fails drops them: a console has no one to report to.
  virtual void put(const char* bytes, std::size_t length) = 0;
};

// What a terminal is sent at the end of a run: its attributes reset (ESC [ 0 m).
inline constexpr char kTerminalReset[] = "\x1b[0m";

enum class RenderStyle {
  // A UTF-8 terminal: escape sequences; a byte above 0x7F that is not part of a valid UTF-8
  // sequence shows as its code-page-437 glyph, valid UTF-8 passes unchanged.
  terminalUtf8,
  // A terminal whose locale is not UTF-8: escape sequences; bytes above 0x9F go out as they are,
  // and 0x80-0x9F, which such a terminal may take for C1 controls (0x9B starts a sequence as ESC [
  // does), as '?'.
  terminalBytes,
  // Standard error where there is no terminal: UTF-8 text as in terminalUtf8, no escape sequences,
  // no clearing, and Unix line ends: "\r\n" and a lone "\n" each end one line, a lone "\r" is
  // dropped. Dropping every '\r' does exactly that, so a pair split across two writes needs no
  // state carried between them.
  plainText,
};

// A console that renders onto a ByteSink.
//
// On a terminal an attribute becomes "ESC [ fg ; bg m": the CGA colours black, blue, green, cyan,
// red, magenta, brown and light grey are the ANSI colours 0, 4, 2, 6, 1, 5, 3 and 7, and the bright
// eight (8-15) use the bright ANSI codes 90-97 and 100-107 rather than bold, since bold also
// changes the font in many terminals and cannot brighten a background. Clearing is "ESC [ H ESC [
// 2J", which fills the screen in the colours in force and keeps the scrollback. '\r' goes out as
// CR and '\n' as ESC D (index: down one line in the same column, scrolling at the bottom), so the
// screen looks as on DOS whatever newline translation the terminal does.
//
// The other control bytes (below 0x20, and 0x7F) never reach the host as control codes, so a file
// name cannot send the terminal commands: UTF-8 output shows their code-page-437 glyphs and
// terminalBytes output a '?'. For the same reason UTF-8 forms of the C1 controls (U+0080-U+009F)
// count as invalid and show byte by byte.
//
// Output is collected in a buffer and handed to the sink at the end of every operation that ends a
// line (colours and clearing go with the line that follows them), so that a line written in pieces
// (the program's text and the names in it) reaches the host in one write; text without a line end
// waits for the rest of its line, or for the renderer's end. Held in blocks, whole lines wait too,
// until the buffer is full, handOn() or the end: for standard error where nobody watches the lines
// live, so that a run of many packets makes a handful of writes rather than one a line.
enum class Holding { lines, blocks };

class TerminalRenderer final : public Console {
 public:
  TerminalRenderer(RenderStyle style, ByteSink& sink, Holding holding = Holding::lines);
  ~TerminalRenderer() override;  // hands on what is still held
  TerminalRenderer(const TerminalRenderer&) = delete;
  TerminalRenderer& operator=(const TerminalRenderer&) = delete;

  void setAttribute(unsigned char attribute) override;
  void clearScreen() override;
  void write(const char* text, std::size_t length) override;
  // As write(), but '\r' and '\n' are data too: on a terminal they show as their glyphs, and in
  // plain text every control byte is written as an escape ("\r", "\n", "\x1b"), so that a name
  // can never forge a line of the log.
  void writeName(const char* text, std::size_t length) override;
  // On a terminal resets the attributes (ESC [ 0 m), so the shell prompt keeps its colours.
  void finish() override;
  void handOn() override;

 private:
  bool onTerminal() const { return style_ != RenderStyle::plainText; }
  void putLineControl(unsigned char byte);
  void putGlyph(unsigned char byte);
  void render(const char* text, std::size_t length, bool name);
  void putEscape(unsigned char byte);
  void put(const char* bytes, std::size_t length);
  void putPrintable(const char* bytes, std::size_t length);
  void putText(const char* text);
  void flush();

  RenderStyle style_;
  ByteSink& sink_;
  bool inBlocks_;
  char buffer_[4096];          // at most this much is held
  std::size_t used_ = 0;
  std::size_t wholeLines_ = 0;  // buffer_[0, wholeLines_) holds whole lines only
};

}  // namespace platform
