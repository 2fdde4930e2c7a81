/*
 * Keeps the written bytes twice, as one running text and as spans split by attribute, and spells
 * spans and clears readably for failure messages. A write extends the last span unless the
 * attribute changed or a clear came between. A clear stores its offset into the running text.
 */
#include "tests/support/recording_console.h"

#include <cstdio>
#include <ostream>

namespace ferrow::testing {
namespace {

// The text as a C string literal would spell it, so that control bytes show in a failure message.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Where char is signed, a byte such as 0xB0 would be negative and %02X would spell it with
    // leading Fs.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

void RecordingConsole::clearScreen() {
  clears_.push_back(Clear{attribute_, text_.size()});
  spanOpen_ = false;
}

void RecordingConsole::writeName(const char* text, std::size_t length) {
  names_.emplace_back(text, length);
  write(text, length);
}

void RecordingConsole::write(const char* text, std::size_t length) {
  // An empty write must not leave an empty span behind.
  if (length == 0) return;
  text_.append(text, length);
  // spanOpen_ is tested first, so back() is not reached while there are no spans.
  if (!spanOpen_ || spans_.back().attribute != attribute_) {
    spans_.push_back(Span{attribute_, std::string()});
    spanOpen_ = true;
  }
  spans_.back().text.append(text, length);
}

std::ostream& operator<<(std::ostream& out, const RecordingConsole::Span& span) {
  char attribute[8];
  std::snprintf(attribute, sizeof attribute, "0x%02X", span.attribute);
  return out << "{" << attribute << ", \"" << escaped(span.text) << "\"}";
}

std::ostream& operator<<(std::ostream& out, const RecordingConsole::Clear& clear) {
  char attribute[8];
  std::snprintf(attribute, sizeof attribute, "0x%02X", clear.attribute);
  return out << "{clear in " << attribute << " after " << clear.textOffset << " bytes}";
}

}  // namespace ferrow::testing
