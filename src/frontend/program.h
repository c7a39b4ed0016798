// The extractor's whole run on one archive file, shared by the
// self-extracting program (its own executable) and the packer's list, test
// and extract commands (any archive).
#pragma once

#include <string>

namespace zark {

// Full path of the running program in the internal form.
std::string own_executable_path();

// Sets system_name_encoding from the platform once, at start-up.
void init_system_names();

// Runs the command line (argc/argv as main receives them: at most one
// argument) on the archive at `archive_path` (internal form): banner, open,
// archive line, command, close. Returns the exit status, 0 or 1.
int run_extractor(const std::string& archive_path, int argc, char** argv);

}  // namespace zark
