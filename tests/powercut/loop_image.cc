/*
 * Builds a file system inside an image file by way of losetup, mkfs and mount(2), and takes it
 * apart again. The constructor goes from image to loop device to mounted file system and stops at
 * the first step that fails, leaving the reason in whyNot_. The later operations return an empty
 * string on success and a message otherwise. mounted_ and device_ record how far things got, and
 * both remounting and the destructor go by them.
 */
#include "tests/powercut/loop_image.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace ferrow::testing {
namespace {

// Runs a shell command; its output (standard error included) goes into `output`. True on exit 0.
bool runCommand(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return false;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  // pclose waits for the command and gives its wait status, which is 0 only for a normal exit with
  // code 0. The newlines are then trimmed so that "/dev/loop7\n" can serve as a device path.
  const int status = ::pclose(pipe);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return status == 0;
}

// The program's full path in PATH or in the system directories root's PATH holds, or empty.
std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream directories(std::string(path ? path : "") + ":/usr/sbin:/sbin");
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    // An unset PATH makes the list start with ":", which yields an empty entry; it would otherwise
    // be searched as "/".
    if (directory.empty()) continue;
    const std::string candidate = directory + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace

// `kind` is kept by reference and read again by makeAfresh and mount, so it must outlive this
// object.
LoopImage::LoopImage(const FileSystemKind& kind, const std::string& directory,
                     const std::string& role)
    : kind_(kind),
      image_(directory + "/" + kind.name + "-" + role + ".img"),
      root_(directory + "/" + kind.name + "-" + role) {
  if (::geteuid() != 0) {
    whyNot_ = "making and mounting a file system image needs root";
    return;
  }
  if (findProgram(kind.mkfs).empty()) {
    whyNot_ = std::string(kind.mkfs) + " is not installed";
    return;
  }
  if (::mkdir(root_.c_str(), 0755) != 0) {
    whyNot_ = "cannot make " + root_ + ": " + std::strerror(errno);
    return;
  }
  const int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 || ::ftruncate(fd, kind.imageBytes) != 0) {
    whyNot_ = "cannot make the sparse image " + image_ + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return;
  }
  ::close(fd);
  std::string output;
  // Standard error is mixed into the output, so the text must also begin with a loop device's name
  // before it is kept as device_.
  if (!runCommand("losetup --find --show " + image_, output) || output.rfind("/dev/loop", 0) != 0) {
    whyNot_ = "no loop device for " + image_ + ": " + output;
    return;
  }
  device_ = output;
  const std::string failure = makeAfresh();
  if (!failure.empty()) whyNot_ = failure;
}

LoopImage::~LoopImage() {
  // A busy file system refuses the plain unmount; MNT_DETACH then takes it out of the tree at once
  // and finishes when its last user is gone. The loop device, mount point and image follow in that
  // order, as each is in use by the one before.
  if (mounted_ && ::umount2(root_.c_str(), 0) != 0) ::umount2(root_.c_str(), MNT_DETACH);
  std::string output;
  if (!device_.empty()) runCommand("losetup --detach " + device_, output);
  ::rmdir(root_.c_str());
  ::unlink(image_.c_str());
}

std::string LoopImage::makeAfresh() {
  std::string failure = unmount();
  if (!failure.empty()) return failure;
  std::string output;
  // Runs, for example, "/usr/sbin/mkfs.ext4 -q -F /dev/loop7". The full path is needed because the
  // shell's PATH may lack the system directories.
  if (!runCommand(findProgram(kind_.mkfs) + " -q " + kind_.force + " " + device_, output)) {
    return std::string(kind_.mkfs) + " " + device_ + " failed: " + output;
  }
  return mount();
}

std::string LoopImage::mountAgain() {
  std::string failure = unmount();
  return failure.empty() ? mount() : failure;
}

std::string LoopImage::empty() {
  // nftw takes a plain function pointer, so the callback cannot capture root_ and reads this
  // static instead. All images share it, so it is set on each call and two calls must not overlap.
  static std::string lostAndFound;
  lostAndFound = root_ + "/lost+found";
  // FTW_DEPTH visits a folder after its contents, so remove finds it empty. FTW_PHYS keeps the
  // walk from following links, and FTW_MOUNT keeps it on this file system.
  const int result = ::nftw(
      root_.c_str(),
      [](const char* path, const struct stat*, int, struct FTW* at) {
        if (at->level == 0 || std::string(path).rfind(lostAndFound, 0) == 0) return 0;
        // A value other than 0 ends the walk and becomes nftw's result, which carries the errno
        // out to the message.
        return ::remove(path) == 0 ? 0 : errno;
      },
      16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
  if (result != 0) return "cannot empty " + root_ + ": " + std::strerror(result);
  return sync();
}

std::string LoopImage::sync() {
  const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return "cannot open " + root_ + ": " + std::strerror(errno);
  const int result = ::syncfs(fd);
  // Saved at once, since close may overwrite errno.
  const int error = errno;
  ::close(fd);
  return result == 0 ? "" : "syncfs " + root_ + ": " + std::strerror(error);
}

std::string LoopImage::mount() {
  if (::mount(device_.c_str(), root_.c_str(), kind_.name, 0, nullptr) != 0) {
    return "cannot mount " + device_ + " as " + kind_.name + " on " + root_ + ": " +
           std::strerror(errno);
  }
  mounted_ = true;
  return "";
}

std::string LoopImage::unmount() {
  // Lets makeAfresh call this before anything was ever mounted.
  if (!mounted_) return "";
  if (::umount2(root_.c_str(), 0) != 0)
    return "cannot unmount " + root_ + ": " + std::strerror(errno);
  // Cleared only on success, so after a failure the destructor still tries to unmount.
  mounted_ = false;
  return "";
}

}  // namespace ferrow::testing
