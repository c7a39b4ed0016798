// Running zark's commands once their options are read (zark_options.h):
// create packs, list, test and extract run the extractor's own commands.
#pragma once

#include "frontend/zark_options.h"
#include "support/workers.h"

namespace zark {

// Runs the command of `options` with the threads of `workers`, and
// returns the exit status: 0 on success, 1 on a failure, 2 on a usage
// error found only now (the lists of --files-from naming no path).
int run_zark_command(const zark_options& options, worker_context& workers);

}  // namespace zark
