// Every check made before a byte of the archive is written: the names and
// sizes of the planned entries, the Windows name rules, the installer's
// checks, the output and the stub. Each problem names the path at fault,
// what is wrong and what to do; the walk's own problems come first.
#pragma once

#include <string>
#include <vector>

#include "pack/pack_error.h"
#include "pack/pack_output.h"
#include "pack/pack_plan.h"
#include "pack/packer.h"
#include "support/folder.h"

namespace zark {

// Why the file or directory at `stored_path` cannot be an entry of the
// archive that `options` describe: a name that would not read back
// unchanged (naming the first character at fault and the encoding, with
// what to do in `advice`), or a path too long for the header's 16-bit
// lengths. Empty when it can. A link gives its target, which must read back
// unchanged too.
std::string storage_problem(const std::string& stored_path, bool is_directory, const pack_options& options,
                            const std::string* link_target = nullptr, pack_advice* advice = nullptr);

// The same for a planned entry, judged on its header.
std::string planned_entry_problem(const planned_entry& entry, const pack_options& options,
                                  pack_advice* advice = nullptr);

// Every problem of the pack: `problems` holds the walk's, the rest are
// added in their order (entries, Windows names, installer, output, stub).
// `folder` is opened on the output's folder.
void check_pack(const pack_options& options, const std::vector<source_item>& items, const pack_plan& plan,
                const output_place& place, folder_handle& folder, std::vector<pack_error>& problems);

}  // namespace zark
