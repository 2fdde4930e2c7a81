// The process console on a POSIX host: the controlling terminal, whatever standard output and
// standard error are; where there is none (cron, a daemon, a tosser without a terminal), plain text
// on standard error. Nothing goes to standard output.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/host.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/interrupt_cleanup.h"
#include "platform/posix/locale_codeset.h"
#include "platform/process_console.h"
#include "platform/terminal_renderer.h"

namespace platform {
namespace {

// Writes to a host descriptor whole: short writes and interrupted writes are retried, and a
// non-blocking descriptor is waited for. A descriptor that fails drops the rest, since there is no
// one to report a console failure to. errno is left as it was, so that printing never changes the
// error a caller is about to report.
class DescriptorSink final : public ByteSink {
 public:
  explicit DescriptorSink(int descriptor) : descriptor_(descriptor) {}

  void put(const char* bytes, std::size_t length) override {
    const int savedErrno = errno;
    while (length > 0) {
      const ssize_t written = sys::consoleWrite(descriptor_, bytes, length);
      if (written > 0) {
        bytes += written;
        length -= static_cast<std::size_t>(written);
      } else if (written < 0 && errno == EINTR) {
        continue;
      } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilWritable()) {
        continue;
      } else {
        break;
      }
    }
    errno = savedErrno;
  }

 private:
  bool waitUntilWritable() const {
    pollfd wanted{descriptor_, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&wanted, 1, -1);
    } while (ready < 0 && errno == EINTR);
    return ready == 1 && (wanted.revents & POLLOUT) != 0;
  }

  int descriptor_;
};

// The terminal's descriptor, or -1 when the process has no controlling terminal or is not in its
// foreground process group: a background run writing to the terminal would be stopped by SIGTTOU
// (with `stty tostop`) before it moved anything, so it writes to standard error instead.
int openTerminal() {
  const int descriptor = sys::openAt(AT_FDCWD, "/dev/tty", O_WRONLY | O_NOCTTY);
  if (descriptor < 0) return -1;
  if (::tcgetpgrp(descriptor) != ::getpgrp()) {
    sys::close(descriptor);
    return -1;
  }
  return descriptor;
}

RenderStyle terminalStyle() {
  return localeIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"))
             ? RenderStyle::terminalUtf8
             : RenderStyle::terminalBytes;
}

// The terminal, or standard error as plain text, and the descriptor behind it.
class TerminalConsole {
 public:
  TerminalConsole()
      : terminal_(openTerminal()),
        sink_(terminal_ >= 0 ? terminal_ : STDERR_FILENO),
        renderer_(terminal_ >= 0 ? terminalStyle() : RenderStyle::plainText, sink_) {
    // Standard error may be a pipe whose reader has gone; the console's writes must then fail
    // quietly rather than end the run half way through its packets. The program writes only to
    // files and its console, so no other write relies on the signal.
    if (terminal_ < 0) ::signal(SIGPIPE, SIG_IGN);
    // A run ended by Ctrl-C leaves the terminal in its own colours, as a normal end does.
    if (terminal_ >= 0) {
      interrupt_cleanup::resetTerminalOnSignal(terminal_, kTerminalReset,
                                               sizeof kTerminalReset - 1);
    }
  }

  Console& console() { return renderer_; }

 private:
  int terminal_;  // left open until the process ends, so that late text still shows
  DescriptorSink sink_;
  TerminalRenderer renderer_;
};

}  // namespace

Console& host::console() {
  static TerminalConsole instance;
  return instance.console();
}

}  // namespace platform
