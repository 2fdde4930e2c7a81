/*
 * Runs a function in a forked child under another user and group id and brings its yes or no back
 * as the exit code, so the calling process keeps its own ids. The ownership probe has such a child
 * make a file and then checks from the parent whom it belongs to.
 */
#include "tests/support/unprivileged.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "platform/files.h"

namespace ferrow::testing {
namespace {

constexpr int kCouldNotSwitch = 3;

}  // namespace

bool runAsUnprivilegedUser(const std::function<bool()>& body, bool& couldNotSwitch) {
  couldNotSwitch = false;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // The group goes first: after setuid the process may no longer have the right to change it.
    if (setgid(kUnprivilegedId) != 0 || setuid(kUnprivilegedId) != 0) _exit(kCouldNotSwitch);
    platform::forgetCachedDirectories();
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be flushed twice.
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return false;
  couldNotSwitch = WEXITSTATUS(status) == kCouldNotSwitch;
  return WEXITSTATUS(status) == 0;
}

std::string whyUnprivilegedFilesAreNotItsOwn(const std::string& parent) {
  const std::string directory = parent + "/.owner-probe";
  const std::string file = directory + "/file";
  if (mkdir(directory.c_str(), 0777) != 0) return "cannot make " + directory;
  // The umask may have cut the mode given to mkdir.
  chmod(directory.c_str(), 0777);
  bool couldNotSwitch = false;
  runAsUnprivilegedUser(
      [&] {
        FILE* made = std::fopen(file.c_str(), "w");
        return made != nullptr && std::fclose(made) == 0;
      },
      couldNotSwitch);
  struct stat status {};
  const bool made = stat(file.c_str(), &status) == 0;
  std::remove(file.c_str());
  rmdir(directory.c_str());
  if (couldNotSwitch || (made && status.st_uid == kUnprivilegedId)) return "";
  if (!made)
    return "user " + std::to_string(kUnprivilegedId) + " cannot make a file below " + parent;
  return "a file user " + std::to_string(kUnprivilegedId) + " makes below " + parent +
         " belongs to user " + std::to_string(status.st_uid) + ", so it cannot set its mode";
}

}  // namespace ferrow::testing
