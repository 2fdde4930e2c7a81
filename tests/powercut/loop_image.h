// A real file system in a sparse image file, on a loop device of its own, that a test can make
// afresh, mount, and mount again after a power cut. Needs root, a loop device and the file
// system's mkfs; whyNot() says which is missing, for a visible skip.
#pragma once

#include <string>

namespace ferrow::testing {

struct FileSystemKind {
  const char* name;      // "ext4", as mount(2) takes it
  const char* mkfs;      // the program that makes it
  const char* force;     // mkfs's flag to write over an earlier file system
  long long imageBytes;  // the smallest image that mkfs accepts, or a little more
};

class LoopImage {
 public:
  // The image file and the mount point go into `directory`, named after the kind and `role`.
  LoopImage(const FileSystemKind& kind, const std::string& directory, const std::string& role);
  ~LoopImage();
  LoopImage(const LoopImage&) = delete;
  LoopImage& operator=(const LoopImage&) = delete;

  // Empty when the image is on its loop device and can be made; otherwise why not.
  const std::string& whyNot() const { return whyNot_; }

  // The mount point: the file system's root while mounted.
  const std::string& root() const { return root_; }

  // Unmounts (if mounted), makes an empty file system, mounts it. Empty, or what failed.
  std::string makeAfresh();
  // Unmounts and mounts again: after a shutdown, the file system as the disk holds it.
  std::string mountAgain();
  // Removes everything below the root (mkfs's lost+found stays) and makes that durable: as good
  // as a fresh file system for a test, and quicker to get.
  std::string empty();
  // Makes everything written on it so far durable.
  std::string sync();

 private:
  std::string mount();
  std::string unmount();

  const FileSystemKind& kind_;
  std::string image_;
  std::string root_;
  std::string device_;  // "/dev/loopN" once attached
  bool mounted_ = false;
  std::string whyNot_;
};

}  // namespace ferrow::testing
