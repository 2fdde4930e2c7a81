// Runs a program as a tosser would: on a pseudo-terminal of its own, its controlling terminal, or
// with no terminal at all (as from cron), and returns everything it wrote.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ferrow::testing {

struct RunOptions {
  std::vector<std::string> argv;  // argv[0] is the program's path; no PATH search
  std::string workingDirectory;   // empty: this process's
  // The child's whole environment as NAME=value entries; unset: a copy of this process's.
  std::optional<std::vector<std::string>> environment;
  // false: a new session without a controlling terminal, standard input /dev/null.
  bool withTerminal = true;
  // With a terminal: standard output and standard error are the terminal too, as in an
  // interactive shell. Otherwise they are captured apart from the terminal.
  bool standardStreamsOnTerminal = false;
  unsigned short columns = 80;
  unsigned short rows = 25;
  // A program still running (or still holding its terminal) after this is killed with SIGKILL.
  int timeoutSeconds = 20;
};

struct RunResult {
  std::string terminal;        // every byte read from the terminal's master side
  std::string standardOutput;  // when captured
  std::string standardError;   // when captured
  int exitCode = -1;           // when the program exited
  int signal = 0;              // the signal that ended it, or 0
  bool timedOut = false;
  std::string failure;  // why the program could not be run; empty when it ran
};

// Runs the program and waits for it; reads its terminal until the last holder of the terminal has
// closed it, so no byte is lost. Leaves no descriptor open and no child unreaped.
RunResult runProgram(const RunOptions& options);

}  // namespace ferrow::testing
