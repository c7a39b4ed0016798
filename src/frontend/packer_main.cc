// zark, the packer: makes self-extracting files and reads any archive.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_handle.h"
#include "frontend/program.h"
#include "frontend/report.h"
#include "frontend/install_options.h"
#include "support/console.h"
#include "support/file_handle.h"
#include "support/names.h"
#include "support/paths.h"
#include "support/platform.h"
#include "support/process.h"
#include "support/workers.h"
#include "pack/name_rules.h"
#include "pack/packer.h"

namespace {

using namespace zark;

const char* const version_text = "zark 1.3 (archive format of ZARK Version 1.3)\n";

// The name encodings --encoding takes, and the code each stands for.
struct encoding_choice {
  const char* name;
  name_encoding code;
};
constexpr encoding_choice encoding_choices[] = {
    {"utf8", utf8}, {"ucs4", ucs4_be}, {"sjis", shift_jis}, {"eucjp", euc_jp}};

// The encoding names joined: "utf8|ucs4|sjis|eucjp" with `last` equal to
// `between`, "utf8, ucs4, sjis or eucjp" with ", " and " or ".
std::string encoding_names(const char* between, const char* last) {
  std::string out;
  const size_t count = sizeof encoding_choices / sizeof encoding_choices[0];
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += i + 1 == count ? last : between;
    out += encoding_choices[i].name;
  }
  return out;
}

std::string help_text() {
  return "usage: zark create [options] OUT PATH...   make a self-extracting file\n"
         "       zark list [-v] FILE                 list an archive or self-extracting file\n"
         "       zark test [-q] [-f] FILE            decode every entry and check its CRC-32\n"
         "       zark extract [-q] [-f] [-y] [-e] FILE [DIR]\n"
         "                                           extract into DIR (default: here)\n"
         "\n"
         "options of create:\n"
         "  --target windows|linux   stub to start the file with (default windows)\n"
         "  --stub FILE              use FILE as the stub (a program of the target)\n"
         "  --plain                  write a bare archive, without a stub\n"
         "  --encoding " + encoding_names("|", "|") + "\n"
         "                           how names are stored (default for windows: sjis\n"
         "                           when every name fits it, else utf8; linux: utf8)\n"
         "  -m, --method zar|lzma|store\n"
         "                           how files are compressed (default for a\n"
         "                           self-extracting file: lzma, solid groups of up to\n"
         "                           32 MiB; with --plain: zar, which every reader\n"
         "                           reads); --store is -m store\n"
         "  -0 ... -9                lzma level (default 6); levels 7-9 and many -T\n"
         "                           take more memory: each thread about 400 MiB at\n"
         "                           -8 and -9, 125 MiB at -6; threads are held to\n"
         "                           1 GiB together\n"
         "  --format magic|signature archive layout (default magic)\n"
         "  -f, --force              replace an existing OUT that is no archive\n"
         "  --exclude PATTERN        leave out paths or names matching PATTERN (*, ?,\n"
         "                           [...]); repeatable\n"
         "  -C, --directory DIR      take the PATHs after it inside DIR, stored\n"
         "                           without DIR\n"
         "  --files-from FILE        take PATHs from FILE, one a line (- : standard input)\n"
         "  --null                   the lists of --files-from are separated by NUL\n"
         "  --follow-links           store what every link names, also outside the PATHs\n"
         "  -v, --verbose            name each path as it is added\n"
         "  -q, --quiet              print only problems\n"
         "  --run \"PROGRAM [WORDS]\" run PROGRAM (a packed file) after extraction, with\n"
         "                           WORDS (quoted as a shell does) and the user's words\n"
         "  --temp                   with --run: extract into a private temporary folder,\n"
         "                           removed when the program ends\n"
         "  --license FILE           show FILE's text before extraction; it must be accepted\n"
         "options of list, test and extract:\n"
         "  -v, --verbose            verbose listing\n"
         "  -q, --quiet              no progress lines\n"
         "  -f, --force              go on after errors\n"
         "  -y, --yes                overwrite existing files without asking\n"
         "  -e, --flat               exclude stored paths: every file into DIR\n"
         "  --accept-license         extract: accept the archive's licence without asking\n"
         "options of every command (short options combine: -qf):\n"
         "  -T, --threads N          threads to code with (default 0: every processor\n"
         "                           this process may use; 1 keeps to one thread)\n"
         "  -h, --help               this text;  --version  the version\n";
}

int usage_error(const std::string& message) {
  print_error("zark: " + display_name(message) + "\nTry 'zark --help'.\n");
  return 2;
}

bool exists_as_file(const std::string& path) {
  file_status status;
  return stat_path(path, &status) == 0 && !is_directory(status);
}

// The stub of a target: beside this program (a build directory), or in
// ../libexec/zark (an installation).
std::string find_stub(const std::string& target) {
  const std::string name = target == "windows" ? "zarksfx.exe" : "zarksfx";
  const std::string here = path_directory(from_system_path(executable_path()));
  for (const std::string& dir : {here, join_path(here, "..\\libexec\\zark")}) {
    const std::string candidate = join_path(dir, name);
    if (exists_as_file(candidate)) return candidate;
  }
  return std::string();
}

// --- The command line -------------------------------------------------------

enum option_id {
  option_target, option_stub, option_plain, option_encoding, option_store, option_format, option_force,
  option_exclude, option_directory, option_files_from, option_null, option_follow_links, option_verbose,
  option_quiet, option_yes, option_flat, option_threads, option_help, option_run, option_temp, option_license,
  option_accept_license, option_method, option_level,
};

// The commands an option goes with.
constexpr unsigned in_create = 1, in_list = 2, in_test = 4, in_extract = 8, in_all = 15;

struct option_spec {
  const char* name;  // the long form
  char letter;       // the short form; 0 for none
  bool takes_value;
  unsigned commands;
  option_id id;
};

constexpr option_spec option_specs[] = {
    {"--target", 0, true, in_create, option_target},
    {"--stub", 0, true, in_create, option_stub},
    {"--plain", 0, false, in_create, option_plain},
    {"--encoding", 0, true, in_create, option_encoding},
    {"--store", 0, false, in_create, option_store},
    {"--method", 'm', true, in_create, option_method},
    // The levels have a letter each, as in gzip and xz; -1 and -9 also
    // their long forms.
    {"-0", '0', false, in_create, option_level},
    {"--fast", '1', false, in_create, option_level},
    {"-2", '2', false, in_create, option_level},
    {"-3", '3', false, in_create, option_level},
    {"-4", '4', false, in_create, option_level},
    {"-5", '5', false, in_create, option_level},
    {"-6", '6', false, in_create, option_level},
    {"-7", '7', false, in_create, option_level},
    {"-8", '8', false, in_create, option_level},
    {"--best", '9', false, in_create, option_level},
    {"--format", 0, true, in_create, option_format},
    {"--force", 'f', false, in_create | in_test | in_extract, option_force},
    {"--exclude", 0, true, in_create, option_exclude},
    {"--directory", 'C', true, in_create, option_directory},
    {"--files-from", 0, true, in_create, option_files_from},
    {"--null", 0, false, in_create, option_null},
    {"--follow-links", 0, false, in_create, option_follow_links},
    {"--verbose", 'v', false, in_create | in_list, option_verbose},
    {"--quiet", 'q', false, in_create | in_test | in_extract, option_quiet},
    {"--yes", 'y', false, in_extract, option_yes},
    {"--flat", 'e', false, in_extract, option_flat},
    {"--threads", 'T', true, in_all, option_threads},
    {"--help", 'h', false, in_all, option_help},
    {"--run", 0, true, in_create, option_run},
    {"--temp", 0, false, in_create, option_temp},
    {"--license", 0, true, in_create, option_license},
    {"--accept-license", 0, false, in_extract, option_accept_license},
};

// One argument as the command line gave it: an option with its value, or
// a positional argument (spec null).
struct token {
  const option_spec* spec = nullptr;
  std::string value;
};

unsigned command_bit(const std::string& command) {
  return command == "create" ? in_create : command == "list" ? in_list : command == "test" ? in_test : in_extract;
}

// Splits the arguments of `command` into options and positional arguments,
// as getopt does: "--name value", "--name=value", "-x value", "-xvalue",
// letters combined ("-qf", "-vC DIR"), "--" ending the options, "-" a
// positional argument. False with `error` set for an unknown option, one
// that does not go with the command, or a missing value.
bool parse_arguments(const std::string& command, const std::vector<std::string>& args, std::vector<token>& tokens,
                     std::string& error) {
  const unsigned bit = command_bit(command);
  auto allowed = [&](const option_spec& spec, const std::string& shown) {
    if (spec.commands & bit) return true;
    error = "option " + shown + " does not go with " + command;
    return false;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      for (++i; i < args.size(); ++i) tokens.push_back({nullptr, args[i]});
      break;
    }
    if (a.size() < 2 || a[0] != '-') {
      tokens.push_back({nullptr, a});
      continue;
    }
    if (a[1] == '-') {
      const size_t equals = a.find('=');
      const std::string name = a.substr(0, equals);
      const option_spec* spec = nullptr;
      for (const option_spec& s : option_specs)
        if (name == s.name) spec = &s;
      if (spec == nullptr) {
        error = "unknown option " + name;
        return false;
      }
      if (!allowed(*spec, name)) return false;
      token t{spec, std::string()};
      if (spec->takes_value) {
        if (equals != std::string::npos) {
          t.value = a.substr(equals + 1);
        } else if (i + 1 < args.size()) {
          t.value = args[++i];
        } else {
          error = name + " needs a value";
          return false;
        }
      } else if (equals != std::string::npos) {
        error = name + " takes no value";
        return false;
      }
      tokens.push_back(t);
      continue;
    }
    for (size_t k = 1; k < a.size(); ++k) {
      const option_spec* spec = nullptr;
      for (const option_spec& s : option_specs)
        if (s.letter == a[k]) spec = &s;
      const std::string shown = std::string("-") + a[k];
      if (spec == nullptr) {
        error = "unknown option " + shown;
        return false;
      }
      if (!allowed(*spec, shown)) return false;
      token t{spec, std::string()};
      if (spec->takes_value) {
        if (k + 1 < a.size()) {
          t.value = a.substr(k + 1);
        } else if (i + 1 < args.size()) {
          t.value = args[++i];
        } else {
          error = shown + " needs a value";
          return false;
        }
        tokens.push_back(t);
        break;
      }
      tokens.push_back(t);
    }
  }
  return true;
}

// The thread count of -T; false with a message when it is no number.
bool set_threads(const std::string& value, unsigned& threads, std::string& error) {
  if (value.empty() || value.size() > 4 || value.find_first_not_of("0123456789") != std::string::npos) {
    error = "the thread count must be a number from 0 (every processor) up";
    return false;
  }
  threads = static_cast<unsigned>(std::stoul(value));
  return true;
}

bool asks_for_help(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--") return false;
    if (a == "-h" || a == "--help") return true;
  }
  return false;
}

// The code of an encoding name; false when there is none.
bool find_encoding(const std::string& name, int& code) {
  for (const encoding_choice& choice : encoding_choices)
    if (name == choice.name) {
      code = choice.code;
      return true;
    }
  return false;
}

// --- Lists of paths -----------------------------------------------------------

// The whole of a list file, or of standard input for "-"; false with errno
// set when it cannot be read.
bool read_list(const std::string& name, std::string& text) {
  text.clear();
  char buffer[65536];
  if (name == "-") {
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) text.append(buffer, got);
    return !std::ferror(stdin);
  }
  file_handle file;
  if (!file.open(from_system_path(name), file_handle::read_only | file_handle::binary, file_handle::deny_none, 0))
    return false;
  for (;;) {
    const int got = file.read(buffer, static_cast<int>(sizeof buffer));
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(buffer, static_cast<size_t>(got));
  }
}

// The paths of a list: one a line (a CR before the LF dropped) or, with
// `nul`, separated by NUL bytes; empty entries skipped.
std::vector<std::string> split_list(const std::string& text, bool nul) {
  std::vector<std::string> paths;
  const char separator = nul ? '\0' : '\n';
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    std::string entry = text.substr(start, end - start);
    if (!nul && !entry.empty() && entry.back() == '\r') entry.pop_back();
    if (!entry.empty()) paths.push_back(entry);
    start = end + 1;
  }
  return paths;
}

// --- What create tells ------------------------------------------------------

// printf into a string, floating point included.
template <typename... Values>
std::string printed(const char* format, Values... values) {
  char text[128];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

std::string byte_count(uint64_t bytes) {
  if (bytes < 1024) return printed("%llu bytes", static_cast<unsigned long long>(bytes));
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  return printed("%.1f %s", value, units[unit]);
}

// Problem and warning lines shown of a run; the rest are counted.
constexpr size_t most_lines_shown = 50;

// Warnings and the names added as they come; on a terminal a progress line
// in bytes, redrawn at most ten times a second, cleared before anything else
// is written.
class console_feedback final : public pack_feedback {
 public:
  console_feedback(bool terminal, bool verbose, bool quiet)
      : show_progress_(terminal && !quiet), verbose_(verbose) {}

  void warning(const pack_error& error) override {
    if (++warnings_ > most_lines_shown) return;
    clear();
    print_error("zark: " + display_name(error.message()) + "\n");
  }

  // "and N more" for the warnings beyond those shown.
  void finish_warnings() {
    if (warnings_ <= most_lines_shown) return;
    clear();
    // Both kinds count: paths left out and times stored as the nearest.
    print_error("zark: and " + std::to_string(warnings_ - most_lines_shown) + " more warnings\n");
    warnings_ = 0;
  }

  void adding(const source_item& item) override {
    if (!verbose_) return;
    clear();
    std::string shown = with_system_separators(item.stored_path);
    if (item.is_directory) shown += platform::path_separator;
    if (item.is_link) shown += " -> " + with_system_separators(item.link_target);
    print_output(display_name(shown) + "\n");
    std::fflush(stdout);
  }

  void progress(uint64_t done, uint64_t total) override {
    if (!show_progress_) return;
    const uint64_t now = monotonic_milliseconds();
    if (drawn_ && now - last_ < 100) return;
    last_ = now;
    drawn_ = true;
    std::string line = "packing: " + byte_count(done) + " of " + byte_count(total);
    // In floating point: done * 100 would wrap for totals near 2^64.
    if (total > 0)
      line += printed(" (%d%%)", static_cast<int>(static_cast<double>(done) * 100 / static_cast<double>(total)));
    const size_t length = line.size();
    if (line.size() < width_) line.append(width_ - line.size(), ' ');
    width_ = length;
    print_error("\r" + line);
    std::fflush(stderr);
  }

  // Clears the progress line, if one is shown.
  void clear() {
    if (width_ == 0) return;
    print_error("\r" + std::string(width_, ' ') + "\r");
    std::fflush(stderr);
    width_ = 0;
  }

 private:
  bool show_progress_;
  bool verbose_;
  size_t warnings_ = 0;
  bool drawn_ = false;
  uint64_t last_ = 0;
  size_t width_ = 0;  // of the progress line shown; 0 when none is
};


// --license FILE: its text, or false once the problem is printed.
bool read_licence(const std::string& name, pack_options& options) {
  std::string text;
  if (read_list(name, text)) {
    options.licence = text;
    return true;
  }
  print_error("zark: " + display_name(pack_failure(from_system_path(name), "cannot read the licence", errno,
                                                   "check the name given to --license").message()) + "\n");
  return false;
}

int create(const std::vector<token>& tokens) {
  pack_options options;
  unsigned threads = 0;  // 0: ZARK_THREADS, else every processor
  std::string target = "windows";
  std::string encoding;  // empty: the target's default
  std::string stub;
  std::string output;
  bool plain = false, verbose = false, quiet = false, null_lists = false;
  std::string method;     // empty: lzma for a self-extracting file, zar for --plain
  std::string directory;  // of -C, internal form
  // The paths in order; a list of --files-from is read once every option
  // is known (--null may come after it).
  struct path_source {
    std::string path;
    std::string list;  // a --files-from file instead of a path
    std::string directory;
  };
  std::vector<path_source> sources;
  bool have_output = false;
  for (const token& t : tokens) {
    if (t.spec == nullptr) {
      if (!have_output) {
        output = t.value;
        have_output = true;
      } else {
        sources.push_back({t.value, std::string(), directory});
      }
      continue;
    }
    const std::string& v = t.value;
    std::string error;
    switch (t.spec->id) {
      case option_target:
        if (v != "windows" && v != "linux") return usage_error("--target takes windows or linux");
        target = v;
        break;
      case option_stub: stub = v; break;
      case option_plain: plain = true; break;
      case option_encoding:
        if (!find_encoding(v, options.name_encoding))
          return usage_error("--encoding takes " + encoding_names(", ", " or "));
        encoding = v;
        break;
      case option_store: method = "store"; break;
      case option_method:
        if (v != "zar" && v != "lzma" && v != "store") return usage_error("--method takes zar, lzma or store");
        method = v;
        break;
      case option_level: options.level = t.spec->letter - '0'; break;
      case option_format:
        if (v != "magic" && v != "signature") return usage_error("--format takes magic or signature");
        options.format = v == "magic" ? magic_format : signature_format;
        break;
      case option_force: options.replace_any_output = true; break;
      case option_exclude:
        if (v.empty()) return usage_error("--exclude takes a pattern");
        options.walk.exclude.push_back(from_system_name(v));
        break;
      case option_directory: {
        if (v.empty()) return usage_error("-C takes a folder");
        const std::string dir = from_system_path(v);
        // Relative to the one before, as tar takes a second -C.
        const bool absolute = dir[0] == '\\' || (dir.size() >= 2 && dir[1] == ':');
        directory = absolute || directory.empty() ? dir : join_path(directory, dir);
        break;
      }
      case option_files_from: sources.push_back({std::string(), v, directory}); break;
      case option_null: null_lists = true; break;
      case option_follow_links: options.walk.follow_links = true; break;
      case option_verbose: verbose = true; break;
      case option_quiet: quiet = true; break;
      case option_threads:
        if (!set_threads(v, threads, error)) return usage_error(error);
        break;
      case option_run:
        if (!set_run_option(v, options, error)) return usage_error(error);
        break;
      case option_temp: set_temp_option(options); break;
      case option_license:
        if (!read_licence(v, options)) return 1;
        break;
      default: break;
    }
  }
  if (temp_without_run(options)) return usage_error("--temp needs --run: it is where the program runs");
  if (!have_output) return usage_error("create needs OUT and the paths to pack");
  if (sources.empty()) return usage_error("create needs at least one PATH to pack after OUT");
  if (plain && !stub.empty()) return usage_error("--plain and --stub do not go together");
  if (encoding.empty())
    options.name_encoding = options.format == signature_format ? shift_jis
                            : target == "windows"               ? name_encoding_by_names
                                                                : utf8;
  if (options.format == signature_format && options.name_encoding != shift_jis)
    return usage_error("the signature format stores names in Shift-JIS only (--encoding sjis)");

  // A PATH as the system takes it: on POSIX a backslash is a character of
  // a name, which the internal form cannot tell from a separator.
  auto root_of = [](const std::string& directory, const std::string& path) {
    source_root root{directory, from_system_path(path), std::string()};
    if (platform::path_separator != '\\' && path.find('\\') != std::string::npos)
      root.typed_with_backslash = from_system_name(path);
    return root;
  };
  for (const path_source& source : sources) {
    if (source.list.empty()) {
      options.roots.push_back(root_of(source.directory, source.path));
      continue;
    }
    std::string text;
    if (!read_list(source.list, text)) {
      print_error("zark: " + display_name(pack_failure(from_system_path(source.list), "cannot read the list", errno,
                                                       "check the name given to --files-from")
                                              .message()) +
                  "\n");
      return 1;
    }
    for (const std::string& path : split_list(text, null_lists))
      options.roots.push_back(root_of(source.directory, path));
  }
  if (options.roots.empty()) return usage_error("the lists of --files-from name no path to pack");

  // Every self-extracting file carries its own reader of the new method; a
  // bare archive keeps the method that every reader reads.
  if (method.empty()) method = plain ? "zar" : "lzma";
  options.store = method == "store";
  options.method = method == "lzma" ? method_lzma : method_zar;
  options.output = from_system_path(output);
  options.output_system_path = output;  // used as typed
  options.windows_names = target == "windows";
  // Windows makes no links of an archive's: they go in as copies there.
  options.walk.keep_links = target == "linux";
  if (!plain) {
    options.stub = stub.empty() ? find_stub(target) : from_system_path(stub);
    options.stub_must_be = target == "windows" ? stub_kind::windows_pe : stub_kind::linux_elf;
    if (options.stub.empty()) {
      std::fprintf(stderr, "zark: no %s stub found beside zark or in ../libexec/zark; build it, or give --stub FILE%s\n",
                   target.c_str(), target == "windows" ? " or --target linux" : "");
      return 1;
    }
  }
  const uint64_t started = monotonic_milliseconds();
  console_feedback feedback(is_terminal(2), verbose, quiet);
  // The threads to code with, and their pool, for the whole pack.
  worker_context workers(threads);
  options.workers = &workers;
  const pack_result result = pack(options, &feedback);
  feedback.finish_warnings();
  feedback.clear();
  if (!result.problems.empty()) {
    const size_t shown = std::min(result.problems.size(), most_lines_shown);
    for (size_t i = 0; i < shown; ++i) print_error("zark: " + display_name(result.problems[i].message()) + "\n");
    if (result.problems.size() > shown)
      print_error("zark: and " + std::to_string(result.problems.size() - shown) + " more\n");
    return 1;
  }
  if (!quiet) {
    const double seconds = static_cast<double>(monotonic_milliseconds() - started) / 1000;
    const uint64_t archive_bytes = result.bytes_out - result.stub_bytes;
    std::string ratio = result.bytes_in == 0
                            ? std::string("-")
                            : printed("%.1f%%", 100.0 * static_cast<double>(archive_bytes) /
                                                        static_cast<double>(result.bytes_in));
    print_error("zark: " + display_name(from_system_name(options.output_system_path)) + ": " +
                printed("%llu file%s, %llu folder%s, ", static_cast<unsigned long long>(result.files),
                            result.files == 1 ? "" : "s", static_cast<unsigned long long>(result.folders),
                            result.folders == 1 ? "" : "s") +
                (result.links ? printed("%llu link%s, ", static_cast<unsigned long long>(result.links),
                                        result.links == 1 ? "" : "s")
                              : std::string()) +
                byte_count(result.bytes_in) + " in, " + byte_count(result.bytes_out) + " out (ratio " + ratio +
                (result.stub_bytes ? ", stub not counted" : "") + "), " +
                (options.store ? std::string("stored")
                 : options.method == method_lzma ? printed("lzma -%d", options.level)
                                                 : std::string("zar")) +
                ", names in " +
                encoding_title(result.name_encoding) + printed(", %.2f s\n", seconds));
  }
  return 0;
}

// list, test and extract run the extractor's own commands on FILE.
int read_command(const std::string& command, const std::vector<token>& tokens) {
  std::string letters = command == "list" ? "l" : command == "test" ? "t" : "e";
  unsigned threads = 0;  // 0: ZARK_THREADS, else every processor
  std::vector<std::string> positional;
  for (const token& t : tokens) {
    if (t.spec == nullptr) {
      positional.push_back(t.value);
      continue;
    }
    std::string error;
    switch (t.spec->id) {
      case option_verbose: letters += "v"; break;
      case option_quiet: letters += "q"; break;
      case option_force: letters += "f"; break;
      case option_yes: letters += "y"; break;
      case option_flat: letters += "e"; break;
      case option_accept_license: letters += "a"; break;
      case option_threads:
        if (!set_threads(t.value, threads, error)) return usage_error(error);
        break;
      default: break;
    }
  }
  const size_t most = command == "extract" ? 2 : 1;
  if (positional.empty() || positional.size() > most)
    return usage_error(command + " takes " + (most == 2 ? "FILE [DIR]" : "FILE"));
  if (positional.size() == 2) letters += "w=" + positional[1];
  // The threads the command may use, and their pool, for the whole run.
  worker_context workers(threads);
  return run_extractor(positional[0], {to_system_name(from_system_name(letters))}, workers, false);
}

}  // namespace

int main(int argc, char** argv) {
  const zark::name_context names(zark::start_program(argv[0]));
  std::vector<std::string> args = zark::program_arguments(argc, argv);
  if (args.empty()) return usage_error("no command given");
  const std::string command = args[0];
  args.erase(args.begin());
  if (command == "-h" || command == "--help" || command == "help") {
    std::fputs(help_text().c_str(), stdout);
    return 0;
  }
  if (command == "--version") {
    std::fputs(version_text, stdout);
    return 0;
  }
  const bool known = command == "create" || command == "list" || command == "test" || command == "extract";
  if (!known) return usage_error("unknown command " + command);
  if (asks_for_help(args)) {
    std::fputs(help_text().c_str(), stdout);
    return 0;
  }
  std::vector<token> tokens;
  std::string error;
  if (!parse_arguments(command, args, tokens, error)) return usage_error(error);
  for (const token& t : tokens)
    if (t.spec != nullptr && t.spec->id == option_help) {
      std::fputs(help_text().c_str(), stdout);
      return 0;
    }
  if (command == "create") return create(tokens);
  return read_command(command, tokens);
}
