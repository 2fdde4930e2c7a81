// Throwaway folders and files for the tests of the Windows platform layer, in the user's folder for
// temporary files or on a drive of the test's choosing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace ferrow::testing {

// A new empty folder, e.g. "C:\users\fido\Temp\FERROW-1234-1", removed with all it holds when
// the object goes; path() is empty when it could not be made. `under` names the folder it is made
// in ("D:\"); by default the user's folder for temporary files.
class ScratchFolder {
 public:
  explicit ScratchFolder(const char* under = nullptr);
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

// Sets the last write time of `path` to a time long past, as a process that holds no write access
// to it can (FILE_WRITE_ATTRIBUTES); true when done.
bool touchTimes(const std::string& path);

// The names in folder `path` (not "." or ".."), in the order the file system lists them, with the
// spelling each was created with.
std::vector<std::string> namesIn(const std::string& path);

// True when drive D: lies on another volume than C:, as tests/windows/run.sh maps it.
bool secondVolumeMapped();

}  // namespace ferrow::testing

// Skips the test where drive D: is not another volume than C:, and fails it there instead when
// tests/windows/run.sh says it mapped the drive (FERROW_SECOND_DRIVE_MAPPED), so that a lost
// mapping cannot pass for a skip.
#define FERROW_REQUIRE_SECOND_VOLUME()                              \
  do {                                                              \
    if (!::ferrow::testing::secondVolumeMapped()) {                 \
      ASSERT_EQ(nullptr, std::getenv("FERROW_SECOND_DRIVE_MAPPED")) \
          << "D: is not another volume than C:";                    \
      GTEST_SKIP() << "no drive D: on another volume than C:";      \
    }                                                               \
  } while (false)
