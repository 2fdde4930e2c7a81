// A part of a test run in a child process, so that a fault that would crash the test program or
// never end (memory overwritten, a loop that never stops) fails that test with its own message.
#pragma once

#include <functional>
#include <string>

namespace ferrow::testing {

struct ChildRun {
  bool ended = false;  // the body returned
  int signal = 0;      // the signal that ended the child instead, SIGALRM when it never ended
  std::string report;  // what the body returned

  // Empty when the body returned an empty report; else what went wrong, for a failure message.
  std::string failure() const;
};

// Runs `body` in a forked child, which is ended with SIGALRM if it has not finished after
// `watchdogSeconds`; the body's report (empty: every check passed) comes back through a pipe.
ChildRun runInChild(const std::function<std::string()>& body, unsigned watchdogSeconds = 20);

}  // namespace ferrow::testing
