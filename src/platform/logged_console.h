// The run's lines on the screen and, when the environment names a log (FERROW_LOG), appended to it
// as well: each line as the plain text of standard error shows it (names escaped), after the local
// time and the process id, "2026-03-01 04:10:00 [1234] Moving ...". One host write a line, so that
// runs at once interleave only whole lines. Empty lines, which only space the screen, are not
// logged. A log that cannot be opened or written costs one line on the screen and is then left
// alone; the moves and the exit code never depend on it.
#pragma once

#include <cstddef>

#include "platform/console.h"
#include "platform/terminal_renderer.h"

namespace platform {

class LoggedConsole final : public Console {
 public:
  // With a log named, opens it and installs itself in place of the active console, which it hands
  // everything on to; without one it does nothing at all.
  LoggedConsole();
  ~LoggedConsole() override;  // puts the console back and closes the log
  LoggedConsole(const LoggedConsole&) = delete;
  LoggedConsole& operator=(const LoggedConsole&) = delete;

  void setAttribute(unsigned char attribute) override;
  void clearScreen() override;
  void write(const char* text, std::size_t length) override;
  void writeName(const char* text, std::size_t length) override;
  void finish() override;

  // The longest line logged whole, stamp included; a longer one is cut and says so.
  static constexpr std::size_t kMaxLine = 2048;

 private:
  // Collects the plain text into lines and appends each whole one to the log.
  class LineSink final : public ByteSink {
   public:
    explicit LineSink(LoggedConsole& owner) : owner_(owner) {}
    void put(const char* bytes, std::size_t length) override;

   private:
    LoggedConsole& owner_;
  };

  void appendLine();
  void refuse(const char* what, int hostError);  // the one screen line of a failed log

  Console& screen_;
  int file_ = -1;  // the open log; -1 when none is named, or after it failed
  bool installed_ = false;
  LineSink sink_;
  TerminalRenderer plain_;
  char line_[kMaxLine];
  std::size_t used_ = 0;  // bytes of the line being collected, stamp excluded
  bool cut_ = false;      // the line being collected did not fit
};

}  // namespace platform
