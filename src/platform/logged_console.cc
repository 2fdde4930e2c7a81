/*
 * Passes console output on to the screen and, while a log is open, renders it a second time as
 * plain text for the log. The renderer's sink hands its bytes back to this object, which gathers
 * them into a line and appends it when the line end arrives. A failed log leaves file_ at -1,
 * which stops the logging while the screen output goes on.
 */
#include "platform/logged_console.h"

#include <cstring>

#include "platform/dos_error.h"
#include "platform/log_host.h"
#include "platform/screen_texts.h"

namespace platform {
namespace {

// Room for the stamp, "YYYY-MM-DD hh:mm:ss [PID] ", whatever the PID.
constexpr std::size_t kStampRoom = 48;

void writeText(Console& console, const char* text) { console.write(text, std::strlen(text)); }

}  // namespace

LoggedConsole::LoggedConsole()
    : screen_(console()), sink_(*this), plain_(RenderStyle::plainText, sink_) {
  if (host::logPathShown() == nullptr) return;
  int file = -1;
  if (const int error = host::openLog(file)) {
    refuse(texts::kLogOpen, error);
    return;
  }
  file_ = file;
  // Reached only with the log open; after a refusal the screen's console stays the active one.
  installConsole(this);
  installed_ = true;
}

LoggedConsole::~LoggedConsole() {
  if (installed_) installConsole(&screen_);
  if (file_ < 0) return;
  // Text without a line end was shown all the same.
  plain_.finish();
  if (used_ > 0 || cut_) appendLine();
  // The last append may have failed, and refuse() has then closed the log already.
  if (file_ >= 0) host::closeLog(file_);
}

void LoggedConsole::setAttribute(unsigned char attribute) { screen_.setAttribute(attribute); }

void LoggedConsole::clearScreen() { screen_.clearScreen(); }

void LoggedConsole::write(const char* text, std::size_t length) {
  screen_.write(text, length);
  if (file_ >= 0) plain_.write(text, length);
}

void LoggedConsole::writeName(const char* text, std::size_t length) {
  screen_.writeName(text, length);
  if (file_ >= 0) plain_.writeName(text, length);
}

void LoggedConsole::finish() { screen_.finish(); }

void LoggedConsole::LineSink::put(const char* bytes, std::size_t length) {
  LoggedConsole& owner = owner_;
  // file_ is tested again for each byte because appendLine() can lose the log halfway through the
  // text.
  for (std::size_t i = 0; i < length && owner.file_ >= 0; ++i) {
    if (bytes[i] == '\n') {
      owner.appendLine();
    } else if (kStampRoom + owner.used_ + sizeof texts::kLogLineCut < sizeof owner.line_) {
      // Room is kept for the stamp, the cut mark and the line end, for which the mark's terminator
      // counts: with a 20-byte mark, 48 + 1979 + 20 + 1 gives 2048.
      owner.line_[owner.used_++] = bytes[i];
    } else {
      owner.cut_ = true;
    }
  }
}

void LoggedConsole::appendLine() {
  const std::size_t used = used_;
  const bool cut = cut_;
  used_ = 0;
  cut_ = false;
  if (used == 0 && !cut) return;  // an empty line only spaces the screen
  char whole[kStampRoom + kMaxLine];
  // A stamp that does not fit has length 0, and the line is then logged without one.
  std::size_t length = host::logStamp(whole, kStampRoom);
  std::memcpy(whole + length, line_, used);
  length += used;
  if (cut) {
    std::memcpy(whole + length, texts::kLogLineCut, sizeof texts::kLogLineCut - 1);
    length += sizeof texts::kLogLineCut - 1;
  }
  whole[length++] = '\n';
  if (const int error = host::appendToLog(file_, whole, length)) refuse(texts::kLogWrite, error);
}

void LoggedConsole::refuse(const char* what, int hostError) {
  if (file_ >= 0) host::closeLog(file_);
  file_ = -1;
  // The line names the log's failure; the run's own error stays for the line it is about to print.
  const int runError = lastError();
  const char* reason = errorText(setLastHostError(hostError));
  writeText(screen_, texts::kLogRefusedStart);
  writeText(screen_, what);
  writeText(screen_, texts::kLogRefusedPath);
  const char* path = host::logPathShown();
  screen_.writeName(path, std::strlen(path));
  writeText(screen_, texts::kLogRefusedReason);
  // Stops at the first line end, so the closing text stays on the same line.
  screen_.write(reason, std::strcspn(reason, "\n"));
  writeText(screen_, texts::kLogRefusedEnd);
  setLastError(runError);
}

void LoggedConsole::handOn() { screen_.handOn(); }

}  // namespace platform
