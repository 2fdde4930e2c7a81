#include "platform/terminal_renderer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/code_page_437.h"

namespace platform {
namespace {

// The ANSI colour number of each CGA colour 0-7.
constexpr unsigned kAnsiOfCga[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool isPrintableAscii(unsigned char byte) { return byte >= 0x20 && byte < 0x7F; }

// The length of the valid UTF-8 sequence at `text` (whose first byte is above 0x7F), or 0 when
// there is none there: overlong forms, surrogates, code points above U+10FFFF, the C1 controls and
// a sequence cut short by the end of the text are not valid.
std::size_t validSequenceLength(const unsigned char* text, std::size_t available) {
  const unsigned char lead = text[0];
  std::size_t length = 0;
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
  if (lead == 0xC2) {
    length = 2;
    secondLow = 0xA0;  // C2 80-9F are the C1 controls
  } else if (lead >= 0xC3 && lead <= 0xDF) {
    length = 2;
  } else if (lead == 0xE0) {
    length = 3;
    secondLow = 0xA0;  // below is overlong
  } else if (lead == 0xED) {
    length = 3;
    secondHigh = 0x9F;  // above are the surrogates
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    length = 3;
  } else if (lead == 0xF0) {
    length = 4;
    secondLow = 0x90;  // below is overlong
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    length = 4;
  } else if (lead == 0xF4) {
    length = 4;
    secondHigh = 0x8F;  // above is beyond U+10FFFF
  } else {
    return 0;
  }
  if (available < length || text[1] < secondLow || text[1] > secondHigh) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!isContinuation(text[i])) return 0;
  }
  return length;
}

}  // namespace

// cppcheck-suppress uninitMemberVar ; buffer_ is read only below used_, each byte written first
TerminalRenderer::TerminalRenderer(RenderStyle style, ByteSink& sink, Holding holding)
    : style_(style), sink_(sink), inBlocks_(holding == Holding::blocks) {}

void TerminalRenderer::setAttribute(unsigned char attribute) {
  if (!onTerminal()) return;
  const unsigned foreground = kAnsiOfCga[attribute & 0x07] + ((attribute & 0x08) != 0 ? 90 : 30);
  const unsigned background =
      kAnsiOfCga[(attribute >> 4) & 0x07] + ((attribute & 0x80) != 0 ? 100 : 40);
  char sequence[16];  // at most "ESC [ 97 ; 107 m"
  const int length =
      std::snprintf(sequence, sizeof sequence, "\x1b[%u;%um", foreground, background);
  // Held with the line that follows: a colour alone shows nothing.
  put(sequence, static_cast<std::size_t>(length));
}

void TerminalRenderer::clearScreen() {
  if (!onTerminal()) return;
  putText("\x1b[H\x1b[2J");
}

void TerminalRenderer::write(const char* text, std::size_t length) { render(text, length, false); }

void TerminalRenderer::writeName(const char* text, std::size_t length) {
  render(text, length, true);
}

void TerminalRenderer::render(const char* text, std::size_t length, bool name) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  bool lineEnded = false;
  std::size_t at = 0;
  while (at < length) {
    const unsigned char byte = bytes[at];
    if ((byte == '\r' || byte == '\n') && !name) {
      putLineControl(byte);
      lineEnded = true;
      ++at;
      continue;
    }
    if (isPrintableAscii(byte)) {
      std::size_t end = at + 1;
      while (end < length && isPrintableAscii(bytes[end])) ++end;
      putPrintable(text + at, end - at);
      at = end;
      continue;
    }
    if ((byte < 0x20 || byte == 0x7F) && name && !onTerminal()) {
      putEscape(byte);
      ++at;
      continue;
    }
    if (byte >= 0xA0 && style_ == RenderStyle::terminalBytes) {
      put(text + at, 1);
      ++at;
      continue;
    }
    if (byte >= 0x80) {
      const std::size_t sequence = validSequenceLength(bytes + at, length - at);
      if (sequence != 0) {
        put(text + at, sequence);
        at += sequence;
        continue;
      }
    }
    putGlyph(byte);
    ++at;
  }
  // Text without a line end waits for the rest of its line, so that a line made of several
  // writes reaches the host in one; in blocks, whole lines wait for the buffer to fill.
  if (lineEnded && !inBlocks_) flush();
}

void TerminalRenderer::handOn() { flush(); }

void TerminalRenderer::finish() {
  if (onTerminal()) putText(kTerminalReset);
  flush();
}

TerminalRenderer::~TerminalRenderer() { flush(); }

void TerminalRenderer::putLineControl(unsigned char byte) {
  if (onTerminal()) {
    putText(byte == '\r' ? "\r"
                         : "\x1b"
                           "D");
    wholeLines_ = used_;
    return;
  }
  if (byte == '\n') {
    putText("\n");
    wholeLines_ = used_;
  }
}

void TerminalRenderer::putEscape(unsigned char byte) {
  char escape[8];
  const int length = byte == '\r'   ? std::snprintf(escape, sizeof escape, "\\r")
                     : byte == '\n' ? std::snprintf(escape, sizeof escape, "\\n")
                     : byte == '\t' ? std::snprintf(escape, sizeof escape, "\\t")
                                    : std::snprintf(escape, sizeof escape, "\\x%02x", byte);
  put(escape, static_cast<std::size_t>(length));
}

void TerminalRenderer::putGlyph(unsigned char byte) {
  if (style_ == RenderStyle::terminalBytes) {
    putText("?");
    return;
  }
  char glyph[kCp437Utf8MaxBytes];
  const std::size_t length = cp437ToUtf8(byte, glyph);
  put(glyph, length);
}

// Every piece is a few bytes long, far below the buffer's size. A full buffer hands on its whole
// lines and keeps the line under way; only a line longer than the buffer goes out in parts.
void TerminalRenderer::put(const char* bytes, std::size_t length) {
  if (length > sizeof buffer_ - used_) {
    if (wholeLines_ > 0) {
      sink_.put(buffer_, wholeLines_);
      std::memmove(buffer_, buffer_ + wholeLines_, used_ - wholeLines_);
      used_ -= wholeLines_;
      wholeLines_ = 0;
    }
    if (length > sizeof buffer_ - used_) flush();
  }
  std::memcpy(buffer_ + used_, bytes, length);
  used_ += length;
}

// Each of these bytes is a glyph of its own, so a run of them is held as put() would hold them
// one by one, at the cost of one copy per run: the buffer's room is filled, and only a byte that
// meets a full buffer goes through put()'s handing on.
void TerminalRenderer::putPrintable(const char* bytes, std::size_t length) {
  while (length > 0) {
    if (used_ == sizeof buffer_) {
      put(bytes, 1);
      ++bytes;
      --length;
      continue;
    }
    const std::size_t piece = std::min(length, sizeof buffer_ - used_);
    std::memcpy(buffer_ + used_, bytes, piece);
    used_ += piece;
    bytes += piece;
    length -= piece;
  }
}

void TerminalRenderer::putText(const char* text) { put(text, std::strlen(text)); }

void TerminalRenderer::flush() {
  if (used_ == 0) return;
  sink_.put(buffer_, used_);
  used_ = 0;
  wholeLines_ = 0;
}

}  // namespace platform
