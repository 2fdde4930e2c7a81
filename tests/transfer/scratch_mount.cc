#include "tests/transfer/scratch_mount.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace ferrow::testing {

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
  if (mount(nullptr, target.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    const int error = errno;
    umount2(target.c_str(), MNT_DETACH);
    return ScratchMount(target, "read-only bind mount", error);
  }
  return ScratchMount(target, "read-only bind mount", 0);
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
