/*
 * Runs a test body in a forked child and brings its report back through a pipe. The child writes
 * the report and exits, while the parent reads to end of file, reaps the child and fills a
 * ChildRun from the exit status and the bytes. failure() turns that result into one message.
 */
#include "tests/support/child_run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace ferrow::testing {

std::string ChildRun::failure() const {
  if (!ended && signal == SIGALRM) return "never ended";
  if (!ended) return std::string("ended by ") + (signal != 0 ? strsignal(signal) : "an exit");
  return report;
}

ChildRun runInChild(const std::function<std::string()>& body, unsigned watchdogSeconds) {
  ChildRun run;
  int channel[2];
  if (pipe(channel) != 0) {
    run.report = "no pipe";
    return run;
  }
  const pid_t child = fork();
  if (child < 0) {
    close(channel[0]);
    close(channel[1]);
    run.report = "no child";
    return run;
  }
  if (child == 0) {
    close(channel[0]);
    alarm(watchdogSeconds);
    const std::string report = body();
    // A marker first, so that an empty report still shows the body returned.
    const std::string message = "+" + report;
    const char* at = message.data();
    std::size_t left = message.size();
    while (left > 0) {
      const ssize_t written = write(channel[1], at, left);
      if (written <= 0) break;
      at += written;
      left -= static_cast<std::size_t>(written);
    }
    _exit(0);
  }
  // While the parent held this write end open, its own read would never see end of file.
  close(channel[1]);
  std::string received;
  char buffer[4096];
  for (ssize_t count; (count = read(channel[0], buffer, sizeof buffer)) != 0;) {
    if (count < 0) break;
    received.append(buffer, static_cast<std::size_t>(count));
  }
  close(channel[0]);
  int status = 0;
  // Waits only after the pipe is drained, because a child blocked on a full pipe could not exit.
  waitpid(child, &status, 0);
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // An empty report arrives as "+" and counts as ended, and "+bad" yields "bad".
  run.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !received.empty();
  if (run.ended) run.report = received.substr(1);
  return run;
}

}  // namespace ferrow::testing
