#include "writer/source_tree.h"

#include <algorithm>
#include <cerrno>

#include "support/file_handle.h"
#include "support/paths.h"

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

pack_error add_tree(const std::string& path, const std::string& stored, std::vector<source_item>& items,
                    int depth = 0) {
  if (depth > max_depth) return pack_failure(path, "directories nested too deep (a loop of links?)");
  source_item item;
  item.path = path;
  item.stored_path = stored;
  item.given = depth == 0;
  if (stat_path(path, &item.status) != 0) return pack_failure(path, "cannot read", errno);
  item.is_directory = is_directory(item.status);
  // A pipe or a device has no size to store, and reading one may never end.
  if (!item.is_directory && !is_regular_file(item.status))
    return pack_failure(path, "not a regular file or directory");
  if (!stored.empty()) items.push_back(item);
  if (!item.is_directory) return pack_error();

  std::vector<std::string> names;
  if (!list_directory(path, names)) return pack_failure(path, "cannot read the directory", errno);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    // A backslash or colon is an ordinary character of a POSIX file name,
    // but a separator or a refused path for the extractor.
    if (name.find_first_of("\\:") != std::string::npos)
      return pack_failure(path, "the name \"" + name + "\" holds a backslash or a colon, which cannot be stored");
    if (pack_error error = add_tree(join_path(path, name), join_path(stored, name), items, depth + 1)) return error;
  }
  return pack_error();
}

}  // namespace

pack_error collect_sources(const std::vector<std::string>& paths, std::vector<source_item>& items) {
  for (const std::string& given : paths) {
    std::string stored;
    if (!stored_form(given, stored)) return pack_failure(given, "paths with \"..\" cannot be stored");
    if (stored.find(':') != std::string::npos)
      return pack_failure(given, "paths with a drive or colon cannot be stored");
    // The given path is opened as written; only its separators become the
    // internal backslash.
    std::string path = given;
    std::replace(path.begin(), path.end(), '/', '\\');
    if (pack_error error = add_tree(path, stored, items)) return error;
  }
  return pack_error();
}

}  // namespace zark
