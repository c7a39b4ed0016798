// The extraction run: every entry of the catalogue written below a target
// folder, in catalogue order. The run checks beforehand that the target has
// room, makes the target and each entry's stored folders, judges each
// entry's path before anything is made for it, and asks before replacing a
// file. What the user is asked and told goes through the callbacks: the
// run itself talks to no one.
#pragma once

#include <string>

#include "archive/archive_handle.h"
#include "support/errors.h"
#include "support/workers.h"

namespace zark {

struct extraction_options {
  // The folder to extract into, as typed (internal form; '/' separates as
  // the backslash does); empty: the current folder. Made where missing.
  std::string target;
  bool use_pathnames = true;  // each entry below its stored folder; else by its name alone
  bool force = false;         // no free-space check; go on after an entry fails
  bool assume_yes = false;    // replace files without asking
  bool progress = true;       // report each entry's progress
};

// What the run asks and tells.
class extraction_callbacks {
 public:
  virtual ~extraction_callbacks() = default;

  // A file or link has the name of the entry stored at `stored_path`: 'y'
  // replaces it, 'n' leaves it and the entry, 'a' replaces it and every
  // later one without asking again.
  virtual char question(const std::string& stored_path) = 0;

  // The entry at `relative` (its path below the target, internal form) is
  // being written: tenths of a per cent of its stored bytes read, 1000 once
  // they all were, before its CRC-32 is compared.
  virtual void progress(const std::string& relative, unsigned value) = 0;

  // An entry's outcome: ok once it was written, else its failure and the
  // path the failure concerns (internal form). Also a target without room
  // (output_no_space, the target as typed or ".\"). An entry left by the
  // answer 'n' has none.
  virtual void report(error_code code, const std::string& path) = 0;
};

// Extracts every entry of `archive` with `workers`. True when every entry
// was written (or left by an answer); a failed entry ends the run unless
// `force`, which still ends it at a damaged archive or without memory.
bool extract_all(archive_handle& archive, const extraction_options& options, extraction_callbacks& callbacks,
                 worker_context& workers);

}  // namespace zark
