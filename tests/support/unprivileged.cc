#include "tests/support/unprivileged.h"

#include <sys/wait.h>
#include <unistd.h>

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
    if (setgid(kUnprivilegedId) != 0 || setuid(kUnprivilegedId) != 0) _exit(kCouldNotSwitch);
    platform::forgetCachedDirectories();
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return false;
  couldNotSwitch = WEXITSTATUS(status) == kCouldNotSwitch;
  return WEXITSTATUS(status) == 0;
}

}  // namespace ferrow::testing
