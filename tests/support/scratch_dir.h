// Throwaway directories and files for tests that move real packets.
#pragma once

#include <string>

namespace ferrow::testing {

// A new empty directory below `parent` (e.g. "/tmp" or "/dev/shm"), removed with all it holds
// when the object goes.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& parent = "/tmp");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// True when the two directories lie on different file systems.
bool onDifferentFileSystems(const std::string& a, const std::string& b);

// Empty when the two directories lie on different file systems; otherwise why not, naming both,
// for a skip message (FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM in second_file_system.h).
std::string whyNotTwoFileSystems(const std::string& a, const std::string& b);

// Writes `contents` to `path`, replacing it.
void writeFile(const std::string& path, const std::string& contents);

// The whole contents of `path`; `exists` (when given) tells whether it could be read.
std::string readFile(const std::string& path, bool* exists = nullptr);

bool fileExists(const std::string& path);

// The names in a directory, sorted, without "." and "..".
std::string listDir(const std::string& path);

// `size` bytes of a pattern that no shifted or truncated copy matches.
std::string patternBytes(std::size_t size, unsigned seed = 1);

}  // namespace ferrow::testing
