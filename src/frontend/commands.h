// The parsed command line and the three commands that run on an open
// archive.
#pragma once

#include <string>

#include "archive/archive_handle.h"
#include "support/workers.h"

namespace zark {

struct command_options {
  bool verbose = false;        // list: verbose layout, with banner and archive line
  bool use_pathnames = true;   // extract: recreate the stored directories
  bool quiet = false;          // extract, test: no progress, no banner, no archive line
  bool assume_yes = false;     // extract: never ask before overwriting
  bool force = false;          // extract, test: go on after an entry's error
  bool use_directory = false;  // extract: extract into extract_directory
  std::string extract_directory;  // internal form
  bool no_run = false;          // extract: leave the archive's program unrun
  bool accept_licence = false;  // extract: the archive's licence accepted in advance
};

// What an extraction came to, besides success: whether an answer left an
// entry unwritten.
struct extraction_outcome {
  bool left_by_answer = false;
};

// extract_command, telling what it came to.
bool extract_files(archive_handle& archive, const command_options& options, worker_context& workers,
                   extraction_outcome& outcome);

// A command on an open archive, with the threads it may use.
using command_handler = bool (*)(archive_handle& archive, const command_options& options, worker_context& workers);

bool extract_command(archive_handle& archive, const command_options& options, worker_context& workers);
bool test_command(archive_handle& archive, const command_options& options, worker_context& workers);
bool list_command(archive_handle& archive, const command_options& options, worker_context& workers);

}  // namespace zark
