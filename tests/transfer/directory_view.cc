#include "tests/transfer/directory_view.h"

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace ferrow::testing {
namespace {

DirectoryView readDirectory(const std::string& path) {
  DirectoryView view;
  if (DIR* directory = opendir(path.c_str())) {
    while (const dirent* entry = readdir(directory)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      (name[0] == '.' ? view.hidden : view.visible).push_back(name);
    }
    closedir(directory);
  }
  std::sort(view.visible.begin(), view.visible.end());
  std::sort(view.hidden.begin(), view.hidden.end());
  return view;
}

bool holdsAnUnlinkedOpenFile(const DirectoryView& view) {
  return std::any_of(view.hidden.begin(), view.hidden.end(),
                     [](const std::string& name) { return name.rfind(".fuse_hidden", 0) == 0; });
}

}  // namespace

DirectoryView viewDirectory(const std::string& path) {
  // A FUSE file system (sshfs) keeps a file deleted while open as ".fuse_hidden…" until the file
  // system has heard of its close, which comes a moment after close() returns: such a name is
  // given a second to go. One that stays names a descriptor still open.
  DirectoryView view = readDirectory(path);
  for (int tries = 0; tries < 50 && holdsAnUnlinkedOpenFile(view); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    view = readDirectory(path);
  }
  return view;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

}  // namespace ferrow::testing
