/*
 * Makes uniquely named folders for tests and takes them down with everything in them, next to
 * small helpers that write, read, list and date files by path. The destructor hands path_ to
 * removeTree, which walks the folder through namesIn. An empty path_ marks a folder that was never
 * made, so nothing is deleted then.
 */
#include "tests/platform/win32/scratch_folder.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace ferrow::testing {
namespace {

// Works from the bottom up, because RemoveDirectoryA takes only an empty folder. namesIn has
// closed its search before the first deletion here.
void removeTree(const std::string& path) {
  for (const std::string& name : namesIn(path)) {
    const std::string entry = path + "\\" + name;
    const DWORD attributes = GetFileAttributesA(entry.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so it would pass the directory test if not ruled
    // out first.
    const bool directory =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A link to a directory goes as a link: what it points to is not the test's to delete.
    if (directory && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      RemoveDirectoryA(entry.c_str());
    } else if (directory) {
      removeTree(entry);
    } else {
      // DeleteFileA refuses a read-only file, so the attribute is cleared first.
      SetFileAttributesA(entry.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(entry.c_str());
    }
  }
  RemoveDirectoryA(path.c_str());
}

}  // namespace

ScratchFolder::ScratchFolder(const char* under) {
  static std::atomic<unsigned> made{0};
  char folder[MAX_PATH];
  if (under != nullptr) {
    std::snprintf(folder, sizeof folder, "%s", under);
  } else {
    const DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length >= sizeof folder) return;  // path_ stays empty; tests then fail
  }
  for (;;) {
    char name[MAX_PATH + 32];
    // No separator is added: GetTempPathA ends its path with a backslash and `under` must too, so
    // "D:\" gives "D:\FERROW-1234-1".
    std::snprintf(name, sizeof name, "%sFERROW-%lu-%u", folder, GetCurrentProcessId(), ++made);
    if (CreateDirectoryA(name, nullptr)) {
      path_ = name;
      return;
    }
    // A name that is already taken moves the loop on to the next number; another error would only
    // repeat for ever.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return;
  }
}

ScratchFolder::~ScratchFolder() {
  if (!path_.empty()) removeTree(path_);
}

void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

std::string readFile(const std::string& path, bool* exists) {
  std::ifstream file(path, std::ios::binary);
  // A missing file and an empty one both return "", so only this flag tells them apart.
  if (exists != nullptr) *exists = file.is_open();
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool touchTimes(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const FILETIME longAgo{0x12345678, 0x01d00000};
  // The two nulls leave the creation and last access times as they are.
  const bool set = SetFileTime(file, nullptr, nullptr, &longAgo) != FALSE;
  CloseHandle(file);
  return set;
}

std::vector<std::string> namesIn(const std::string& path) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

}  // namespace ferrow::testing

namespace ferrow::testing {

bool secondVolumeMapped() {
  DWORD volumes[2] = {};
  const char* roots[2] = {"C:\\", "D:\\"};
  for (int i = 0; i < 2; ++i) {
    const DWORD attributes = GetFileAttributesA(roots[i]);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        !GetVolumeInformationA(roots[i], nullptr, 0, &volumes[i], nullptr, nullptr, nullptr, 0)) {
      return false;
    }
  }
  // Compares volume serial numbers, so two drive letters for one volume count as the same.
  return volumes[0] != volumes[1];
}

}  // namespace ferrow::testing
