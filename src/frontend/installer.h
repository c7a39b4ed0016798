// The installer's part of a run on an archive that names a program or
// holds a licence: the licence asked before anything is written, the
// private folder, the program run after the extraction, and the console
// window that stays open on Windows until the user has read the outcome.
#pragma once

#include <string>
#include <vector>

#include "archive/archive_handle.h"
#include "frontend/commands.h"

namespace zark {

// The option letters of extraction that an archive's records add: 'n'
// extracts only (its program is not run), 'a' accepts its licence in
// advance. Empty for an archive without them, or none.
std::string installer_letters(const archive_handle* archive);

// The usage lines that an installer's archive adds (its letters and "--");
// nothing for an archive without its records, or none.
void print_installer_usage(const archive_handle* archive);

// Shows the archive's licence, converted for the console with controls
// shown as '?', and asks "Do you accept the licence? (y/n)". True for the
// answer y alone; anything else, or the end of input, refuses it.
bool ask_licence(const archive_handle& archive);

// The lines that a listing adds for the program and its words, and for a
// licence; nothing for an archive without them.
void print_installer_lines(const archive_handle& archive);

// The packer's list, test and extract commands never run the archive's
// program: each says that the archive names one, naming `command`.
void say_not_run(const archive_handle& archive, const char* command);

// What the run after an extraction needs besides the archive and options.
struct after_extraction {
  bool self_extracting = true;          // the stub itself; zark extract never runs the program
  std::vector<std::string> user_words;  // after "--" on the command line, internal form
  std::string archive_path;             // the archive's file as opened, system form
  bool temporary_folder = false;        // the target is the private folder
  bool extracted = false;               // every entry was written
  bool left_by_answer = false;          // an answer left an entry unwritten
};

// After an extraction: runs the archive's program when every entry was
// written and nothing holds it back, and returns the exit status of the
// whole run (the program's, or 1 when it could not be started or was
// refused, 0 or 1 by the extraction otherwise). The program must be a file
// that the archive holds, judged as its entry's path is; it runs with the
// target as its working folder, its stored words, then `user_words`, and
// ZARK_ARCHIVE (the archive's full path) and ZARK_TARGET (the target's)
// set, ZARK_TEMP too in a private folder.
int run_after_extraction(const archive_handle& archive, const command_options& options,
                         const after_extraction& run, std::string& outcome);

// Whether the program waits for Enter before it ends: only when it is the
// console's one process (Explorer started it in a window of its own) and
// its input is that console, and not with q.
bool waits_for_enter(unsigned console_processes, bool input_is_console, bool quiet);

// Shows the last line and waits for Enter when waits_for_enter says so for
// this process.
void hold_console_window(const std::string& outcome, bool quiet);

}  // namespace zark
