#include "writer/source_tree.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/names.h"
#include "support/paths.h"
#include "support/platform.h"

namespace zark {

namespace {

// The stored form of a given path: components split at either slash, "."
// and empty components dropped. False for a ".." component.
bool stored_form(const std::string& given, std::string& stored) {
  stored.clear();
  size_t start = 0;
  while (start <= given.size()) {
    size_t end = given.find_first_of("\\/", start);
    if (end == std::string::npos) end = given.size();
    const std::string part = given.substr(start, end - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") stored = join_path(stored, part);
    start = end + 1;
  }
  return true;
}

// Deeper than this is taken for a loop of directory links.
constexpr int max_depth = 256;

bool add_tree(const std::string& path, const std::string& stored, std::vector<source_item>& items,
              std::string& error, int depth = 0) {
  if (depth > max_depth) {
    error = shown_path(path) + ": directories nested too deep (a loop of links?)";
    return false;
  }
  source_item item;
  item.path = path;
  item.stored_path = stored;
  if (stat_path(path, &item.status) != 0) {
    error = shown_path(path) + ": " + std::strerror(errno);
    return false;
  }
  item.is_directory = (item.status.mode & platform::mode_directory) != 0;
  if (!item.is_directory && (item.status.mode & platform::mode_regular) == 0) {
    // A pipe or a device has no size to store, and reading one may never end.
    error = shown_path(path) + ": not a regular file or directory";
    return false;
  }
  const bool is_directory = item.is_directory;
  if (!stored.empty()) items.push_back(item);
  if (!is_directory) return true;

  std::vector<std::string> names;
  if (!list_directory(path, names)) {
    error = shown_path(path) + ": cannot read the directory (" + std::strerror(errno) + ")";
    return false;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    // A backslash or colon is an ordinary character of a POSIX file name,
    // but a separator or a refused path for the extractor.
    if (name.find_first_of("\\:") != std::string::npos) {
      error = shown_path(path) + platform::path_separator + name +
              ": the name holds a backslash or a colon, which cannot be stored";
      return false;
    }
    if (!add_tree(join_path(path, name), join_path(stored, name), items, error, depth + 1)) return false;
  }
  return true;
}

}  // namespace

std::string shown_path(const std::string& internal) {
  std::string shown = internal;
  std::replace(shown.begin(), shown.end(), '\\', platform::path_separator);
  return shown;
}

bool collect_sources(const std::vector<std::string>& paths, std::vector<source_item>& items,
                     std::string& error) {
  for (const std::string& given : paths) {
    std::string stored;
    if (!stored_form(given, stored)) {
      error = shown_path(given) + ": paths with \"..\" cannot be stored";
      return false;
    }
    if (stored.find(':') != std::string::npos) {
      error = shown_path(given) + ": paths with a drive or colon cannot be stored";
      return false;
    }
    // The given path is opened as written; only its separators become the
    // internal backslash.
    std::string path = given;
    std::replace(path.begin(), path.end(), '/', '\\');
    if (!add_tree(path, stored, items, error)) return false;
  }
  return true;
}

}  // namespace zark
