/*
 * Builds the child's arguments and environment, forks it with or without a terminal, then
 * alternates waitpid and poll while gathering the terminal and the two pipes into separate
 * strings. The loop ends once the child is reaped and every source has reached its end, or earlier
 * when time runs out or poll fails, and both of those kill the child. A blocking wait then
 * collects a child not yet reaped, and its status becomes an exit code or a signal. Descriptors
 * sit in objects that close them, so early returns release them too.
 */
#include "tests/support/pty_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace ferrow::testing {
namespace {

// A descriptor closed when it goes.
class Descriptor {
 public:
  Descriptor() = default;
  ~Descriptor() { close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }
  void reset(int fd) {
    close();
    fd_ = fd;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Descriptor read;
  Descriptor write;
  // Both ends are close-on-exec, so after execve the program holds just the copies that dup2 made
  // on its standard streams.
  bool open() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    read.reset(ends[0]);
    write.reset(ends[1]);
    return true;
  }
};

// The pointers lead into the strings' own buffers, so `strings` must stay alive and unchanged
// until execve; the closing null marks the end of the list for it.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

void writeAll(int fd, const char* text) {
  std::size_t length = std::strlen(text);
  while (length > 0) {
    const ssize_t written = ::write(fd, text, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    length -= static_cast<std::size_t>(written);
  }
}

// Runs in the child between fork and exec, so it makes async-signal-safe calls only.
[[noreturn]] void becomeProgram(const RunOptions& options, char* const* argv, char* const* envp,
                                int outputFd, int errorFd) {
  if (!options.withTerminal) {
    ::setsid();  // a new session has no controlling terminal, so /dev/tty cannot be opened
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing >= 0) ::dup2(nothing, STDIN_FILENO);
  }
  // forkpty has already put all three standard streams on the terminal; redirecting here leaves
  // standard input there and sends the other two to the pipes.
  if (!(options.withTerminal && options.standardStreamsOnTerminal)) {
    ::dup2(outputFd, STDOUT_FILENO);
    ::dup2(errorFd, STDERR_FILENO);
  }
  if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) {
    writeAll(STDERR_FILENO, "runProgram: cannot enter the working directory\n");
    ::_exit(126);
  }
  ::execve(argv[0], argv, envp);
  // Reached only when execve fails: the caller sees exit code 127 and this text among the output,
  // while `failure` stays empty.
  writeAll(STDERR_FILENO, "runProgram: cannot execute the program\n");
  ::_exit(127);
}

// Reads what is there into `into`; closes the descriptor at its end (EOF, or EIO once the last
// holder of a terminal's slave side has closed it).
void readSome(Descriptor& from, std::string& into) {
  char chunk[4096];
  const ssize_t got = ::read(from.get(), chunk, sizeof chunk);
  if (got > 0) {
    into.append(chunk, static_cast<std::size_t>(got));
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    from.close();
  }
}

void recordStatus(int status, RunResult& result) {
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

}  // namespace

RunResult runProgram(const RunOptions& options) {
  RunResult result;
  if (options.argv.empty()) {
    result.failure = "no program given";
    return result;
  }
  // Everything the child needs is built before the fork.
  std::vector<std::string> argvStrings = options.argv;
  std::vector<std::string> environment;
  // An environment that is set but empty gives the child no variables at all; only an unset one
  // copies ours.
  if (options.environment) {
    environment = *options.environment;
  } else {
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  }
  const std::vector<char*> argv = pointersTo(argvStrings);
  const std::vector<char*> envp = pointersTo(environment);

  Pipe output;
  Pipe error;
  if (!output.open() || !error.open()) {
    result.failure = std::string("pipe2: ") + std::strerror(errno);
    return result;
  }

  Descriptor master;
  pid_t child;
  if (options.withTerminal) {
    winsize size{};
    size.ws_row = options.rows;
    size.ws_col = options.columns;
    int masterFd = -1;
    child = ::forkpty(&masterFd, nullptr, nullptr, &size);
    if (child > 0) {
      master.reset(masterFd);
      ::fcntl(masterFd, F_SETFD, FD_CLOEXEC);
    }
  } else {
    child = ::fork();
  }
  if (child == 0)
    becomeProgram(options, argv.data(), envp.data(), output.write.get(), error.write.get());
  if (child < 0) {
    result.failure = std::string("fork: ") + std::strerror(errno);
    return result;
  }
  // Only the child writes; our copies would keep the pipes from ever reaching their end.
  output.write.close();
  error.write.close();

  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  bool reaped = false;
  int status = 0;
  for (;;) {
    if (!reaped) {
      const pid_t done = ::waitpid(child, &status, WNOHANG);
      // waitpid gives 0 while the child runs. Once it is reaped its number is free for reuse, so
      // it is not waited for again.
      reaped = done == child;
    }
    // The child's exit alone is not enough: bytes may still be unread, or a grandchild may hold a
    // write end.
    if (reaped && !master.isOpen() && !output.read.isOpen() && !error.read.isOpen()) break;

    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Less than a whole millisecond counts as none. This can also strike after the child's exit,
    // when a descendant keeps a descriptor open.
    if (left.count() <= 0) {
      result.timedOut = true;
      ::kill(-child, SIGKILL);  // its process group, grandchildren holding the terminal included
      ::kill(child, SIGKILL);
      break;
    }

    pollfd watched[3];
    Descriptor* sources[3];
    std::string* sinks[3];
    nfds_t count = 0;
    auto watch = [&](Descriptor& from, std::string& into) {
      if (!from.isOpen()) return;
      watched[count] = pollfd{from.get(), POLLIN, 0};
      sources[count] = &from;
      sinks[count] = &into;
      ++count;
    };
    watch(master, result.terminal);
    watch(output.read, result.standardOutput);
    watch(error.read, result.standardError);
    // Wake now and then while the child runs, to notice its exit when it holds no descriptor.
    long long pollWait = left.count();
    // With 20 s left the poll lasts 100 ms while the child runs, but up to the full 20 s once it
    // is reaped, since only the descriptors matter then.
    if (!reaped && pollWait > 100) pollWait = 100;
    const int ready = ::poll(watched, count, static_cast<int>(pollWait));
    if (ready < 0 && errno != EINTR) {
      result.failure = std::string("poll: ") + std::strerror(errno);
      ::kill(child, SIGKILL);
      break;
    }
    for (nfds_t i = 0; ready > 0 && i < count; ++i) {
      // Any event leads to a read, not just POLLIN: a bare hang-up must reach read() to close the
      // source, or the loop would spin until the deadline.
      if (watched[i].revents != 0) readSome(*sources[i], *sinks[i]);
    }
  }
  if (!reaped) {
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  recordStatus(status, result);
  return result;
}

}  // namespace ferrow::testing
