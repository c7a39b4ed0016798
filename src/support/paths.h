// Path composition and directories on internal names, whose only separator
// is the backslash. Disk operations answer true or false; callers turn a
// false into an error code.
#pragma once

#include <string>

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

// Creates every missing level of `path`, parents first; true when the whole
// path is a directory afterwards. Empty paths, drives ("C:") and network
// roots ("\\server\share") are taken to exist.
bool make_directories(const std::string& path);

}  // namespace zark
