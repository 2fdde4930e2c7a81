// Throwaway folders and files for the tests of the Windows platform layer, in the user's folder for
// temporary files.
#pragma once

#include <string>
#include <vector>

namespace ferrow::testing {

// A new empty folder, e.g. "C:\users\fido\Temp\FERROW-1234-1", removed with all it holds when
// the object goes; path() is empty when it could not be made.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

// Writes `contents` to `path` byte for byte, replacing it.
void writeFile(const std::string& path, const std::string& contents);

// The whole contents of `path`, byte for byte; `exists` (when given) tells whether it could be
// read.
std::string readFile(const std::string& path, bool* exists = nullptr);

bool fileExists(const std::string& path);

// The names in folder `path` (not "." or ".."), in the order the file system lists them, with the
// spelling each was created with.
std::vector<std::string> namesIn(const std::string& path);

}  // namespace ferrow::testing
