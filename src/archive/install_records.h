// The installer's records of an archive: the program that an extraction
// runs when every entry was written, with its words, and the licence text
// that must be accepted before anything is written. Both are records of
// the magic-format archive header; readers that do not know them skip
// them. docs/format.md draws their bodies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zark {

// The program to run and how. Strings are in the internal form.
struct run_command {
  std::string program;             // path below the target, backslash-separated
  std::vector<std::string> words;  // its arguments, before the user's
  bool temporary_folder = false;   // extract into a private folder, removed after the run
};

// What is wrong with a run record, as read.
enum class run_record_problem {
  none,
  malformed,     // items that do not fill the body exactly, an empty program
  too_long,      // a body over max_run_body_length or more than max_run_words words
  bad_encoding,  // bytes that are no text of the archive's name encoding
  controls,      // a control character in the program or a word
};

// The installer's part of an archive, as read from its header.
struct install_records {
  bool has_run = false;
  run_command run;
  run_record_problem run_problem = run_record_problem::none;
  bool has_licence = false;
  std::string licence;  // internal form, lines as stored
};

// The body of a run record in `name_encoding` (1, 2, 17, 18). Empty when
// the program or a word cannot be stored in it or the body passes its
// bounds (see run_command_fits).
std::string encode_run_record(const run_command& run, int name_encoding);

// Why `run` cannot be stored in `name_encoding`: none, too_long,
// bad_encoding (a character the encoding lacks, or a NUL) or controls.
run_record_problem run_command_fits(const run_command& run, int name_encoding);

// Reads a run record's body; `run` is only meaningful when none.
run_record_problem decode_run_record(const std::string& body, int name_encoding, run_command& run);

// The licence text as stored and back (the text record's own encoding: a
// newline is kept as it is; a NUL is not allowed).
std::string encode_licence_record(const std::string& text, int name_encoding);
std::string decode_licence_record(const std::string& body, int name_encoding);

}  // namespace zark
