// zark's command line: the command, its options and their values, read into
// one record per command. Nothing is opened or read here.
#pragma once

#include <string>
#include <vector>

#include "frontend/commands.h"
#include "pack/pack_request.h"

namespace zark {

enum class zark_command { help, version, create, list, test, extract };

// A PATH of create, or a --files-from list read when the command runs,
// with the -C folder in force then (internal form).
struct path_source {
  std::string path;  // as typed; empty for a list
  std::string list;  // the --files-from file as typed
  std::string directory;
};

struct create_options {
  create_choices choices;     // target, --plain, encoding, layout, method, level
  // --exclude, --follow-links, --force, --run, --temp, and what the choices
  // decide (apply_create_choices)
  pack_options pack;
  std::string output;         // OUT as typed
  std::string stub;           // --stub as typed; empty: the target's own
  std::string licence_file;   // --license as typed; empty for none
  std::vector<path_source> sources;
  bool null_lists = false;    // --null
  bool verbose = false;
  bool quiet = false;
};

// list, test and extract: the archive, and the options of the extractor's
// commands (extract's DIR in extract_directory, internal form).
struct read_options {
  std::string archive;  // FILE as typed
  command_options command;
};

struct zark_options {
  zark_command command = zark_command::help;
  unsigned threads = 0;  // -T; 0: ZARK_THREADS, else every processor
  create_options create;
  read_options read;
};

// Reads the arguments after the program's name into `options`. Options
// split as getopt splits them: "--name value", "--name=value", "-x value",
// "-xvalue", letters combined ("-qf", "-vC DIR"), "--" ending the options,
// "-" a positional argument. -h or --help anywhere before "--" asks for
// help. False with the problem in `problem` for a usage error: an unknown
// command or option, one that does not go with the command, a missing or
// wrong value, arguments missing or too many.
bool parse_zark_options(const std::vector<std::string>& args, zark_options& options, std::string& problem);

// The names --encoding takes, joined: "utf8|ucs4|sjis|eucjp" with `last`
// equal to `between`, "utf8, ucs4, sjis or eucjp" with ", " and " or ".
std::string encoding_names(const char* between, const char* last);

}  // namespace zark
