// The running program as the system gives it: its start, its own path and
// its arguments. Names are in the system form (see names.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/names.h"

namespace zark {

// Once, at start-up: records argv[0] (or null) to find the program by where
// the system cannot say, and installs the interrupt handling (an interrupt
// removes the file being written and ends the process with status 1).
// Gives the system's name encodings, for the program's name_context.
name_encodings start_program(const char* program_argument);

// Full path of the running executable in the system form; empty when unknown.
std::string executable_path();

// The program's arguments after its name, in the system form.
std::vector<std::string> program_arguments(int argc, char** argv);

// The running process's id, which tells the temporary names one run makes
// from another run's.
uint32_t process_id();

// Milliseconds from some fixed moment, never going back: for durations.
uint64_t monotonic_milliseconds();

}  // namespace zark
