#include "tests/transfer/directory_view.h"

#include <dirent.h>

#include <algorithm>

namespace ferrow::testing {

DirectoryView viewDirectory(const std::string& path) {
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

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

}  // namespace ferrow::testing
