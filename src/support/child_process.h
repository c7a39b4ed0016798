// Programs that the extractor starts after an extraction, the private
// folder it may extract into for them, and what the console is: the
// system's part of an installer's run.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/platform.h"

namespace zark::platform {

struct child_program {
  directory* folder = nullptr;         // the working folder: the target as the extraction opened it
  std::vector<std::string> program;    // the program's path below `folder`, one component each
  std::vector<std::string> arguments;  // after the program's own name
  // Variables set for the program, beside the environment it inherits.
  std::vector<std::pair<std::string, std::string>> environment;
};

// Starts `program` and waits for its end. The file is reached from
// `folder` one level at a time, entering no link, and must be a regular
// file; no search of PATH or of the current folder is made. POSIX: the
// file itself is started with execve, its path relative to the working
// folder; Windows: CreateProcessW with its full path, a .bat or .cmd file
// through %ComSpec% /d /c with every argument quoted for cmd
// (command_quoting.h). While it runs, an interrupt sent to this process
// alone is passed on to it (one from the terminal reaches it anyway), and
// this process waits for it to end. Returns its exit status (POSIX: 128 +
// the signal's number when a signal ended it); -1 with errno set when it
// could not be started (ELOOP: a link on its way; EACCES: no regular file,
// or not to be run; EINVAL: an argument a batch file cannot be given).
int run_program_in(const child_program& program);

// Makes a new folder that only this user may enter (0700 on POSIX, a new
// unique name on Windows) in the system's temporary folder ($TMPDIR or
// /tmp; GetTempPath). Returns its full path, system form; empty with errno
// set on failure. Until remove_private_folder, an interrupt that ends the
// process removes it with everything in it.
std::string make_private_folder();

// Removes the folder of make_private_folder with everything in it,
// entering no link (a link is removed as itself); false when something
// could not be removed.
bool remove_private_folder();

// Windows: the number of processes attached to this console (1 when
// Explorer started the program in a console of its own); 0 without a
// console, and on POSIX.
unsigned console_process_count();

// True when standard input is a console (Windows) that a keypress reaches;
// false when it is redirected, and on POSIX.
bool input_is_console();

}  // namespace zark::platform
