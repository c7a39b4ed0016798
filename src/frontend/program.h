// The extractor's whole run on one archive file: the self-extracting
// program's (its own executable), and its part after the command is
// chosen, which the packer's list, test and extract share (any archive).
#pragma once

#include <string>
#include <vector>

#include "archive/archive_handle.h"
#include "frontend/commands.h"
#include "frontend/installer.h"
#include "support/workers.h"

namespace zark {

// Runs the command line (the arguments after the program's name, in the
// system form: at most one) on the archive at `archive_path`, a path in the
// system form that is opened as it stands: banner, open, archive line,
// command, close, with the threads of `workers`. An archive that names a
// program takes its words after "--" (installer.h). Returns the exit
// status: 0 or 1, or the program's.
int run_extractor(const std::string& archive_path, const std::vector<std::string>& arguments,
                  worker_context& workers);

// The run after the command is chosen: banner, the archive line or the
// error of opening it (`opened`, the archive shown as `shown_path`), the
// command, close; with `run` (installer.h), the installer's part. The
// packer calls it with the command its own options chose and
// run.self_extracting false: it never runs the archive's program nor holds
// a console window open.
int run_on_archive(archive_handle* archive, error_code opened, const std::string& shown_path, command_handler handler,
                   const command_options& options, worker_context& workers, after_extraction& run);

}  // namespace zark
