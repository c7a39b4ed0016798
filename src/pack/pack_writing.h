// The write phase of a pack, once every check has passed: the stub and its
// check value, the archive header with the installer's records, then each
// planned entry as it was planned, files one at a time (method stored or
// ZAR) or in solid groups (method LZMA, solid_packer.h). Each file is
// opened once here and checked to be the file the walk found.
#pragma once

#include "pack/pack_error.h"
#include "pack/pack_plan.h"
#include "pack/packer.h"
#include "writer/writer_io.h"

namespace zark {

// Writes the archive of `plan` into `out`, counting what was written in
// `result`. A problem names the file at fault, or the output when writing
// it failed.
pack_error write_archive(const pack_options& options, const pack_plan& plan, file_sink& out, pack_feedback* feedback,
                         pack_result& result);

}  // namespace zark
