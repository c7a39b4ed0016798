// The files and directories that the packer is asked to store: each given
// path, directories walked recursively in sorted order, with the name each
// will have in the archive.
#pragma once

#include <string>
#include <vector>

#include "support/file_handle.h"
#include "writer/pack_error.h"

namespace zark {

struct source_item {
  std::string path;         // internal form, as the file is opened
  std::string stored_path;  // internal form, relative, backslash-separated
  bool is_directory = false;
  bool given = false;       // named in the paths, not found by a walk
  file_status status;
};

// Collects the items for `paths` (internal form, as given on the command
// line). A directory is followed by everything below it, names in byte
// order. The stored path is the given path without leading separators and
// "." components. An error naming the path when one cannot be read or
// cannot be stored (a ".." component, or a separator or colon in a file
// name).
pack_error collect_sources(const std::vector<std::string>& paths, std::vector<source_item>& items);

}  // namespace zark
