// The checks of OUT and of the stub before anything is written: OUT must
// not be a device name, a folder, a pipe, one of the files to pack, the
// stub, or an existing file that is no archive (unless replaced on
// purpose); the stub must be a readable program of the target.
#pragma once

#include <vector>

#include "pack/pack_error.h"
#include "pack/pack_output.h"
#include "pack/packer.h"
#include "pack/source_tree.h"
#include "support/folder.h"

namespace zark {

// Adds the problems of the output as it stands and opens `folder`, the
// folder it is to be written in.
void check_output(const pack_options& options, const std::vector<source_item>& items, const output_place& place,
                  folder_handle& folder, std::vector<pack_error>& problems);

// The problem of the stub of `options`; none when it is a readable file,
// not too large, and a program of the kind the target needs.
pack_error check_stub(const pack_options& options);

}  // namespace zark
