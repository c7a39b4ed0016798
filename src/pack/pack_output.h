// Where the archive is written: OUT as the system takes it, the new
// temporary file beside it, and its rename over OUT once complete.
#pragma once

#include <string>

#include "pack/pack_error.h"
#include "pack/packer.h"
#include "support/folder.h"
#include "writer/writer_io.h"

namespace zark {

// Where the output goes, as the system takes OUT: on POSIX exactly as it
// was typed, where a backslash is a character of a name, not a separator.
struct output_place {
  std::string path;    // system form
  std::string folder;  // system form; empty: the current folder
  std::string name;    // its last component, internal form
};

output_place place_of_output(const pack_options& options);

// A new file beside the output, so that the rename stays on one file
// system: OUT.zark-tmp, or with a number when that name is taken. An
// existing file of that name is never opened, a link there never followed.
pack_error create_temporary(const std::string& output, const output_place& place, const folder_handle& folder,
                            file_sink& out, std::string& temporary);

// The problem of a failed write of the output.
pack_error write_failure(const std::string& output, const file_sink& out);

// Closes the finished file and renames it over the output.
pack_error commit(const pack_options& options, const output_place& place, const folder_handle& folder,
                  file_sink& out, const std::string& temporary);

}  // namespace zark
