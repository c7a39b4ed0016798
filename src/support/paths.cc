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

namespace {
// The separators that follow the two leading ones of a network path, up to
// `end`: none or one there makes [0, end) a network root.
bool is_root(const std::string& path, size_t end, size_t separators_after_leading) {
  if (end == 0) return true;
  if (end == 2 && path[1] == ':') return true;
  return end >= 3 && path[0] == '\\' && path[1] == '\\' && separators_after_leading <= 1;
}
}  // namespace

bool make_directories(const std::string& path) {
  if (path.empty()) return true;
  if (path.size() == 2 && path[1] == ':') return true;
  if (path.size() >= 3 && path[0] == '\\' && path[1] == '\\') {
    const size_t first = path.find('\\', 2);
    if (first == std::string::npos || first == path.rfind('\\')) return true;
  }
  file_status status;
  // Most often the whole path is there already: one query says so.
  if (platform::status_of_path(to_system_path(path), &status) == 0)
    return (status.mode & platform::mode_directory) != 0;
  // Level by level from the top. The system form of each level is the
  // previous one with one more converted component: linear in the length.
  const bool network = path.size() >= 3 && path[0] == '\\' && path[1] == '\\';
  std::string level;
  size_t separators = 0;  // after the two leading ones of a network path
  bool made_parent = false;
  return each_path_component(path, internal_separator, [&](size_t start, size_t end) {
    if (start > 0) level += platform::path_separator;
    level += to_system_name(path.substr(start, end - start));
    // An empty component (a doubled or trailing separator) names the level
    // before it again.
    if (end > start && !is_root(path, end, network ? separators : 2)) {
      // Below a level made just now nothing can exist yet.
      if (made_parent || platform::status_of_path(level, &status) != 0) {
        if (!platform::make_directory(level)) return false;
        made_parent = true;
      } else if ((status.mode & platform::mode_directory) == 0) {
        return false;
      }
    }
    if (network && end >= 2) ++separators;
    return true;
  });
}

std::vector<std::string> system_components(const std::string& path) {
  std::vector<std::string> components;
  each_path_component(path, internal_separator, [&](size_t start, size_t end) {
    components.push_back(to_system_name(path.substr(start, end - start)));
    return true;
  });
  return components;
}

}  // namespace zark
