// The packer's installer options: --run "PROGRAM [WORDS...]" and --temp,
// in the order given.
#pragma once

#include <string>

#include "pack/packer.h"

namespace zark {

// --run: the program and its words (system form, quoted as a POSIX shell
// quotes) into options.run, keeping what --temp set. False with a usage
// error in `error`.
bool set_run_option(const std::string& value, pack_options& options, std::string& error);

// --temp: the run in a private temporary folder.
void set_temp_option(pack_options& options);

// A --temp without --run, which the command line refuses.
bool temp_without_run(const pack_options& options);

}  // namespace zark
