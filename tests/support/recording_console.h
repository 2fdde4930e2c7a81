// A console for tests: records what is written, in which attribute, and where the screen was
// cleared, so that a test reads (attribute, text) pairs instead of escape sequences.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/console.h"

namespace ferrow::testing {

class RecordingConsole final : public platform::Console {
 public:
  // Text written in one attribute. Consecutive writes in the same attribute join into one span;
  // a clear always starts a new one.
  struct Span {
    unsigned char attribute;
    std::string text;
    bool operator==(const Span& other) const {
      return attribute == other.attribute && text == other.text;
    }
  };

  // A clear of the screen: the attribute it filled the screen in, and how much of text() had been
  // written before it.
  struct Clear {
    unsigned char attribute;
    std::size_t textOffset;
    bool operator==(const Clear& other) const {
      return attribute == other.attribute && textOffset == other.textOffset;
    }
  };

  // The attribute in force before the first setAttribute: DOS's light grey on black.
  explicit RecordingConsole(unsigned char initialAttribute = 0x07) : attribute_(initialAttribute) {}

  void setAttribute(unsigned char attribute) override { attribute_ = attribute; }
  void clearScreen() override;
  void write(const char* text, std::size_t length) override;
  // Written as write() does, and kept apart as well, one piece per call.
  void writeName(const char* text, std::size_t length) override;
  void finish() override { ++finishes_; }

  // All text written, in order, whatever its attributes.
  const std::string& text() const { return text_; }
  const std::vector<Span>& spans() const { return spans_; }
  const std::vector<Clear>& clears() const { return clears_; }
  // The text of each writeName call, in order.
  const std::vector<std::string>& names() const { return names_; }
  unsigned char attribute() const { return attribute_; }
  unsigned finishes() const { return finishes_; }

 private:
  unsigned char attribute_;
  std::string text_;
  std::vector<Span> spans_;
  std::vector<Clear> clears_;
  std::vector<std::string> names_;
  bool spanOpen_ = false;  // false after a clear, so that the next write starts a new span
  unsigned finishes_ = 0;
};

std::ostream& operator<<(std::ostream& out, const RecordingConsole::Span& span);
std::ostream& operator<<(std::ostream& out, const RecordingConsole::Clear& clear);

// Makes `console` the active console for the guard's life, then restores the process's own.
class InstalledConsole {
 public:
  explicit InstalledConsole(platform::Console& console) { platform::installConsole(&console); }
  ~InstalledConsole() { platform::installConsole(nullptr); }
  InstalledConsole(const InstalledConsole&) = delete;
  InstalledConsole& operator=(const InstalledConsole&) = delete;
};

}  // namespace ferrow::testing
