#include "support/paths.h"

#include "support/file_handle.h"
#include "support/names.h"
#include "support/platform.h"

namespace zark {

std::string join_path(std::string directory, std::string name) {
  if (directory.empty()) return name;
  if (name.empty()) return directory;
  const bool left = directory.back() == '\\';
  const bool right = name.front() == '\\';
  if (left && right) return directory + name.substr(1);
  if (left || right) return directory + name;
  return directory + '\\' + name;
}

std::string path_file_name(const std::string& path) {
  const size_t last = path.rfind('\\');
  if (last == std::string::npos) return path;
  return path.substr(last + 1);
}

std::string path_directory(const std::string& path) {
  const size_t last = path.rfind('\\');
  if (last == std::string::npos) return std::string();
  if (last == 0) return std::string(1, '\\');
  return path.substr(0, last);
}

bool make_directory(const std::string& path) { return platform::make_directory(to_system_path(path)); }

bool remove_path(const std::string& path) { return platform::remove_file(to_system_path(path)); }

bool list_directory(const std::string& path, std::vector<std::string>& names) {
  std::vector<std::string> system_names;
  if (!platform::list_directory(to_system_path(path), system_names)) return false;
  for (const std::string& name : system_names) names.push_back(from_system_name(name));
  return true;
}

bool rename_path(const std::string& from, const std::string& to) {
  return platform::rename_file(to_system_path(from), to_system_path(to));
}

bool make_executable(const std::string& path) { return platform::make_executable(to_system_path(path)); }

bool make_directories(const std::string& path) {
  if (path.empty()) return true;
  if (path.size() == 2 && path[1] == ':') return true;
  if (path.size() >= 3 && path[0] == '\\' && path[1] == '\\') {
    const size_t first = path.find('\\', 2);
    if (first == std::string::npos || first == path.rfind('\\')) return true;
  }
  const size_t last = path.rfind('\\');
  if (last != std::string::npos && !make_directories(path.substr(0, last))) return false;
  file_status status;
  if (stat_path(path, &status) == -1) return make_directory(path);
  return (status.mode & platform::mode_directory) != 0;
}

}  // namespace zark
