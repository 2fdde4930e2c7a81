/*
 * Mounts file systems for tests, through mount(2) directly or, for the loop device, by running
 * mkfs.ext4 and mount(8) as child processes. Each factory returns a guard that holds the target
 * and an errno value, where 0 means mounted. A failed mount is not thrown, so the caller checks
 * mounted() and can skip with whyNot(). Only a guard with error 0 unmounts its target when
 * destroyed.
 */
#include "tests/transfer/scratch_mount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace ferrow::testing {
namespace {

// Runs a program found on PATH with its output thrown away; true when it exited with 0.
bool runQuietly(std::vector<std::string> argv) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process, and 127 makes the parent return false.
    _exit(127);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

ScratchMount ScratchMount::tmpfs(const std::string& target, const std::string& size) {
  const std::string options = "size=" + size;
  const int result = mount("tmpfs", target.c_str(), "tmpfs", 0, options.c_str());
  return ScratchMount(target, "tmpfs", result == 0 ? 0 : errno);
}

ScratchMount ScratchMount::bind(const std::string& source, const std::string& target) {
  const int result = mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr);
  return ScratchMount(target, "bind mount", result == 0 ? 0 : errno);
}

ScratchMount ScratchMount::readOnlyBind(const std::string& source, const std::string& target) {
  if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return ScratchMount(target, "read-only bind mount", errno);
  }
  // Linux ignores MS_RDONLY while making a bind mount, so read-only takes this second, remounting
  // call.
  if (mount(nullptr, target.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    // Saved before umount2 can overwrite errno. The writable bind must go here, since a guard with
    // an error unmounts nothing.
    const int error = errno;
    umount2(target.c_str(), MNT_DETACH);
    return ScratchMount(target, "read-only bind mount", error);
  }
  return ScratchMount(target, "read-only bind mount", 0);
}

ScratchMount ScratchMount::loopExt4(const std::string& image, const std::string& target,
                                    unsigned megabytes) {
  const std::string what = "loop-mounted ext4";
  const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return ScratchMount(target, what, errno);
  // Megabytes to bytes: 64 << 20 is 67108864. The cast comes first so that 4096 does not overflow
  // 32 bits.
  const int sized = ftruncate(fd, static_cast<off_t>(megabytes) << 20) == 0 ? 0 : errno;
  close(fd);
  if (sized != 0) return ScratchMount(target, what, sized);
  // runQuietly reports only success or failure, so ENOENT here and ENODEV below are fixed codes
  // that tell which step failed.
  if (!runQuietly({"mkfs.ext4", "-q", "-F", image})) return ScratchMount(target, what, ENOENT);
  // mount(8) sets the loop device up and has it freed again when the file system goes.
  if (!runQuietly({"mount", "-o", "loop", image, target})) {
    return ScratchMount(target, what, ENODEV);
  }
  return ScratchMount(target, what, 0);
}

ScratchMount::ScratchMount(ScratchMount&& other) noexcept
    : target_(std::move(other.target_)), what_(std::move(other.what_)), error_(other.error_) {
  other.error_ = EINVAL;  // the moved-from guard unmounts nothing
}

ScratchMount::~ScratchMount() {
  // Detached lazily, so that a file a failed test left open cannot keep the scratch tree mounted.
  if (mounted()) umount2(target_.c_str(), MNT_DETACH);
}

std::string ScratchMount::whyNot() const {
  return "cannot make a " + what_ + " on " + target_ + " (" + std::strerror(error_) +
         "); this test needs root";
}

}  // namespace ferrow::testing
