// A file system mounted on a scratch directory for one test and detached when the object goes.
// Mounting needs root: a test that cannot mount skips and names the reason.
#pragma once

#include <string>
#include <utility>

namespace ferrow::testing {

class ScratchMount {
 public:
  // A tmpfs of `size` bytes ("64k") on `target`.
  static ScratchMount tmpfs(const std::string& target, const std::string& size);
  // `source`'s tree seen at `target` as well: one file system, two mount points.
  static ScratchMount bind(const std::string& source, const std::string& target);
  // `source`'s tree seen at `target`, read-only there.
  static ScratchMount readOnlyBind(const std::string& source, const std::string& target);
  // A new ext4 file system of `megabytes` in the file `image`, on a loop device, mounted on
  // `target`: a file system that keeps the immutable and append-only attributes. Needs root, loop
  // devices and mkfs.ext4.
  static ScratchMount loopExt4(const std::string& image, const std::string& target,
                               unsigned megabytes);

  ScratchMount(ScratchMount&& other) noexcept;
  ~ScratchMount();
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;
  ScratchMount& operator=(ScratchMount&&) = delete;

  bool mounted() const { return error_ == 0; }
  // Why the mount failed, for the skip message.
  std::string whyNot() const;

 private:
  ScratchMount(std::string target, std::string what, int error)
      : target_(std::move(target)), what_(std::move(what)), error_(error) {}

  std::string target_;
  std::string what_;  // "tmpfs", "bind mount", ..., for whyNot()
  int error_;         // errno of the failed mount, 0 once mounted
};

}  // namespace ferrow::testing
