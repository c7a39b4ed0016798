// The one splitter of paths into components, below both paths.h and
// names.h, which need it and one of which needs the other.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace zark {

// The only separator of the internal form.
constexpr char internal_separator = '\\';

// Calls visit(start, end) with the bounds of each component of `path`, the
// text between separators (`is_separator(i)` tells whether path[i] is one),
// in order and empty ones included: n separators give n + 1 components, an
// empty path one empty component. Stops, and gives false, as soon as a
// call gives false.
template <typename Text, typename IsSeparator, typename Visit>
bool each_path_component(const Text& path, IsSeparator is_separator, Visit visit) {
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !is_separator(i)) continue;
    if (!visit(start, i)) return false;
    start = i + 1;
  }
  return true;
}

// The same where the separators are the bytes of `separators`.
template <typename Visit>
bool each_path_component(const std::string& path, const char* separators, Visit visit) {
  return each_path_component(
      path, [&path, separators](size_t i) { return path[i] != '\0' && std::strchr(separators, path[i]) != nullptr; },
      visit);
}

// The same where the one separator is `separator`.
template <typename Visit>
bool each_path_component(const std::string& path, char separator, Visit visit) {
  return each_path_component(path, [&path, separator](size_t i) { return path[i] == separator; }, visit);
}

// The components themselves.
inline std::vector<std::string> split_path(const std::string& path, const char* separators) {
  std::vector<std::string> components;
  each_path_component(path, separators, [&](size_t start, size_t end) {
    components.push_back(path.substr(start, end - start));
    return true;
  });
  return components;
}

}  // namespace zark
