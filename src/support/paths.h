// Path composition and directories on internal names, whose only separator
// is the backslash. Disk operations answer true or false; callers turn a
// false into an error code.
#pragma once

#include <string>
#include <vector>

#include "support/path_components.h"

namespace zark {

// Joins a directory part and a name with exactly one backslash at the seam;
// an empty part yields the other unchanged.
std::string join_path(std::string directory, std::string name);

// Text after the last backslash (the whole path when there is none).
std::string path_file_name(const std::string& path);

// Text before the last backslash; a lone backslash when it is the first
// byte; empty when there is none.
std::string path_directory(const std::string& path);

// Creates one directory; false on failure (also when it exists).
bool make_directory(const std::string& path);

// Removes one file; false on failure.
bool remove_path(const std::string& path);

// The names in a directory (internal form), without "." and "..", in the
// order the system gives them; false when it cannot be read.
bool list_directory(const std::string& path, std::vector<std::string>& names);

// Creates every missing level of `path`, parents first; true when the whole
// path is a directory afterwards. Empty paths, drives ("C:") and network
// roots ("\\server\share") are taken to exist. Links on the way are
// followed (the caller named the path). Linear in the path's length, with
// one status query per level (none below a level it made) and no recursion.
bool make_directories(const std::string& path);

// The components of an internal path, each converted to the system form
// (empty components kept, so that callers see them).
std::vector<std::string> system_components(const std::string& path);

}  // namespace zark
