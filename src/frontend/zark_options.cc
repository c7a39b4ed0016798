#include "frontend/zark_options.h"

#include <cstddef>

#include "frontend/install_options.h"
#include "support/names.h"
#include "support/paths.h"
#include "support/platform.h"

namespace zark {

namespace {

// The name encodings --encoding takes, and the code each stands for.
struct encoding_choice {
  const char* name;
  name_encoding code;
};
constexpr encoding_choice encoding_choices[] = {
    {"utf8", utf8}, {"ucs4", ucs4_be}, {"sjis", shift_jis}, {"eucjp", euc_jp}};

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

// Splits the arguments of one command into tokens; false with `problem`
// set for an unknown option, one that does not go with the command, or a
// missing value.
class tokenizer {
 public:
  tokenizer(const std::string& command, unsigned command_bit, const std::vector<std::string>& args)
      : command_(command), bit_(command_bit), args_(args) {}

  bool run(std::vector<token>& tokens, std::string& problem) {
    for (i_ = 0; i_ < args_.size(); ++i_) {
      const std::string& a = args_[i_];
      if (a == "--") {
        for (++i_; i_ < args_.size(); ++i_) tokens.push_back({nullptr, args_[i_]});
        break;
      }
      if (a.size() < 2 || a[0] != '-')
        tokens.push_back({nullptr, a});
      else if (!(a[1] == '-' ? long_option(a, tokens, problem) : letters(a, tokens, problem)))
        return false;
    }
    return true;
  }

 private:
  bool allowed(const option_spec& spec, const std::string& shown, std::string& problem) const {
    if (spec.commands & bit_) return true;
    problem = "option " + shown + " does not go with " + command_;
    return false;
  }

  bool long_option(const std::string& a, std::vector<token>& tokens, std::string& problem) {
    const size_t equals = a.find('=');
    const std::string name = a.substr(0, equals);
    const option_spec* spec = nullptr;
    for (const option_spec& s : option_specs)
      if (name == s.name) spec = &s;
    if (spec == nullptr) {
      problem = "unknown option " + name;
      return false;
    }
    if (!allowed(*spec, name, problem)) return false;
    token t{spec, std::string()};
    if (!spec->takes_value) {
      if (equals == std::string::npos) return tokens.push_back(t), true;
      problem = name + " takes no value";
      return false;
    }
    if (equals != std::string::npos) {
      t.value = a.substr(equals + 1);
    } else if (i_ + 1 < args_.size()) {
      t.value = args_[++i_];
    } else {
      problem = name + " needs a value";
      return false;
    }
    tokens.push_back(t);
    return true;
  }

  bool letters(const std::string& a, std::vector<token>& tokens, std::string& problem) {
    for (size_t k = 1; k < a.size(); ++k) {
      const option_spec* spec = nullptr;
      for (const option_spec& s : option_specs)
        if (s.letter == a[k]) spec = &s;
      const std::string shown = std::string("-") + a[k];
      if (spec == nullptr) {
        problem = "unknown option " + shown;
        return false;
      }
      if (!allowed(*spec, shown, problem)) return false;
      token t{spec, std::string()};
      if (spec->takes_value) {
        if (k + 1 < a.size()) {
          t.value = a.substr(k + 1);
        } else if (i_ + 1 < args_.size()) {
          t.value = args_[++i_];
        } else {
          problem = shown + " needs a value";
          return false;
        }
        tokens.push_back(t);
        return true;
      }
      tokens.push_back(t);
    }
    return true;
  }

  const std::string& command_;
  unsigned bit_;
  const std::vector<std::string>& args_;
  size_t i_ = 0;
};

// The thread count of -T; false with a message when it is no number.
bool read_threads(const std::string& value, unsigned& threads, std::string& problem) {
  if (value.empty() || value.size() > 4 || value.find_first_not_of("0123456789") != std::string::npos) {
    problem = "the thread count must be a number from 0 (every processor) up";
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

// -C: relative to the one before, as tar takes a second -C.
std::string next_directory(const std::string& before, const std::string& typed) {
  const std::string dir = from_system_path(typed);
  const bool absolute = dir[0] == '\\' || (dir.size() >= 2 && dir[1] == ':');
  return absolute || before.empty() ? dir : join_path(before, dir);
}

// The value of a create option that chooses something of the archive;
// false with the problem when the value is not one the option takes.
bool apply_choice(const token& t, create_choices& choices, std::string& problem) {
  const std::string& v = t.value;
  switch (t.spec->id) {
    case option_target:
      if (v != "windows" && v != "linux") return problem = "--target takes windows or linux", false;
      choices.target = v == "windows" ? pack_target::for_windows : pack_target::for_linux;
      return true;
    case option_plain: choices.plain = true; return true;
    case option_encoding:
      for (const encoding_choice& choice : encoding_choices)
        if (v == choice.name) return choices.name_encoding = choice.code, true;
      problem = "--encoding takes " + encoding_names(", ", " or ");
      return false;
    case option_store: choices.method = pack_method::store; return true;
    case option_method:
      if (v != "zar" && v != "lzma" && v != "store") return problem = "--method takes zar, lzma or store", false;
      choices.method = v == "zar" ? pack_method::zar : v == "lzma" ? pack_method::lzma : pack_method::store;
      return true;
    case option_level: choices.level = t.spec->letter - '0'; return true;
    case option_format:
      if (v != "magic" && v != "signature") return problem = "--format takes magic or signature", false;
      choices.format = v == "magic" ? magic_format : signature_format;
      return true;
    default: return true;
  }
}

// One option of create, in the order given; false with the problem.
bool apply_create_option(const token& t, zark_options& all, std::string& directory, std::string& problem) {
  create_options& options = all.create;
  const std::string& v = t.value;
  switch (t.spec->id) {
    case option_stub: options.stub = v; return true;
    case option_force: options.pack.replace_any_output = true; return true;
    case option_exclude:
      if (v.empty()) return problem = "--exclude takes a pattern", false;
      options.pack.walk.exclude.push_back(from_system_name(v));
      return true;
    case option_directory:
      if (v.empty()) return problem = "-C takes a folder", false;
      directory = next_directory(directory, v);
      return true;
    case option_files_from: options.sources.push_back({std::string(), v, directory}); return true;
    case option_null: options.null_lists = true; return true;
    case option_follow_links: options.pack.walk.follow_links = true; return true;
    case option_verbose: options.verbose = true; return true;
    case option_quiet: options.quiet = true; return true;
    case option_threads: return read_threads(v, all.threads, problem);
    case option_run: return set_run_option(v, options.pack, problem);
    case option_temp: set_temp_option(options.pack); return true;
    case option_license: options.licence_file = v; return true;
    default: return apply_choice(t, options.choices, problem);
  }
}

bool read_create(const std::vector<token>& tokens, zark_options& all, std::string& problem) {
  create_options& options = all.create;
  std::string directory;  // of -C, internal form
  bool have_output = false;
  for (const token& t : tokens) {
    if (t.spec != nullptr) {
      if (!apply_create_option(t, all, directory, problem)) return false;
    } else if (!have_output) {
      options.output = t.value;
      have_output = true;
    } else {
      options.sources.push_back({t.value, std::string(), directory});
    }
  }
  if (temp_without_run(options.pack)) problem = "--temp needs --run: it is where the program runs";
  else if (!have_output) problem = "create needs OUT and the paths to pack";
  else if (options.sources.empty()) problem = "create needs at least one PATH to pack after OUT";
  else if (options.choices.plain && !options.stub.empty()) problem = "--plain and --stub do not go together";
  else if (apply_create_choices(options.choices, options.pack) == request_problem::layout_needs_its_encoding)
    problem = "the signature format stores names in Shift-JIS only (--encoding sjis)";
  return problem.empty();
}

// list, test and extract: the extractor's options, FILE and extract's DIR.
bool read_reading(const std::string& command, const std::vector<token>& tokens, zark_options& all,
                  std::string& problem) {
  command_options& options = all.read.command;
  std::vector<std::string> positional;
  for (const token& t : tokens) {
    if (t.spec == nullptr) {
      positional.push_back(t.value);
      continue;
    }
    switch (t.spec->id) {
      case option_verbose: options.verbose = true; break;
      case option_quiet: options.quiet = true; break;
      case option_force: options.force = true; break;
      case option_yes: options.assume_yes = true; break;
      case option_flat: options.use_pathnames = false; break;
      case option_accept_license: options.accept_licence = true; break;
      case option_threads:
        if (!read_threads(t.value, all.threads, problem)) return false;
        break;
      default: break;
    }
  }
  const size_t most = command == "extract" ? 2 : 1;
  if (positional.empty() || positional.size() > most) {
    problem = command + " takes " + (most == 2 ? "FILE [DIR]" : "FILE");
    return false;
  }
  all.read.archive = positional[0];
  if (positional.size() == 2) {
    options.use_directory = true;
    options.extract_directory = from_system_name(positional[1]);
  }
  return true;
}

}  // namespace

std::string encoding_names(const char* between, const char* last) {
  std::string out;
  const size_t count = sizeof encoding_choices / sizeof encoding_choices[0];
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += i + 1 == count ? last : between;
    out += encoding_choices[i].name;
  }
  return out;
}

bool parse_zark_options(const std::vector<std::string>& args, zark_options& options, std::string& problem) {
  if (args.empty()) return problem = "no command given", false;
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  options.command = command == "create" ? zark_command::create
                    : command == "list" ? zark_command::list
                    : command == "test" ? zark_command::test
                                        : zark_command::extract;
  if (command == "-h" || command == "--help" || command == "help") return options.command = zark_command::help, true;
  if (command == "--version") return options.command = zark_command::version, true;
  if (command != "create" && command != "list" && command != "test" && command != "extract")
    return problem = "unknown command " + command, false;
  if (asks_for_help(rest)) return options.command = zark_command::help, true;
  const unsigned bit = options.command == zark_command::create ? in_create
                       : options.command == zark_command::list ? in_list
                       : options.command == zark_command::test ? in_test
                                                               : in_extract;
  std::vector<token> tokens;
  if (!tokenizer(command, bit, rest).run(tokens, problem)) return false;
  for (const token& t : tokens)
    if (t.spec != nullptr && t.spec->id == option_help) return options.command = zark_command::help, true;
  if (options.command == zark_command::create) return read_create(tokens, options, problem);
  return read_reading(command, tokens, options, problem);
}

}  // namespace zark
