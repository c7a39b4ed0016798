// zark, the packer: makes self-extracting files and reads any archive.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_handle.h"
#include "frontend/program.h"
#include "frontend/report.h"
#include "support/console.h"
#include "support/file_handle.h"
#include "support/names.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/workers.h"
#include "writer/packer.h"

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
         "  --stub FILE              use FILE as the stub\n"
         "  --plain                  write a bare archive, without a stub\n"
         "  --encoding " + encoding_names("|", "|") + "\n"
         "                           how names are stored (default sjis for windows,\n"
         "                           utf8 for linux)\n"
         "  --store                  store without compression\n"
         "  --format magic|signature archive layout (default magic)\n"
         "options of list, test and extract:\n"
         "  -v, --verbose            verbose listing\n"
         "  -q, --quiet              no progress lines\n"
         "  -f, --force              go on after errors\n"
         "  -y, --yes                overwrite existing files without asking\n"
         "  -e, --flat               exclude stored paths: every file into DIR\n"
         "options of every command:\n"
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

// Rewrites one line on the terminal; `shown` tells whether a line is open.
void show_progress(size_t done, size_t total, uint64_t bytes, void* shown) {
  std::fprintf(stderr, "\rpacking: %zu/%zu entries, %.1f MiB", done, total, bytes / 1048576.0);
  *static_cast<bool*>(shown) = done != total;
  if (done == total) std::fputc('\n', stderr);
  std::fflush(stderr);
}

// "--name=value" as two arguments, the way long options are also written.
std::vector<std::string> split_long_options(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      out.insert(out.end(), args.begin() + i, args.end());
      break;
    }
    const size_t equals = a.find('=');
    if (a.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      out.push_back(a.substr(0, equals));
      out.push_back(a.substr(equals + 1));
    } else {
      out.push_back(a);
    }
  }
  return out;
}

// Takes -T N, -TN, --threads N and --threads=N out of `args` (up to "--")
// and sets the thread count; false with a message when N is no number.
bool take_thread_option(std::vector<std::string>& args, std::string& error) {
  for (size_t i = 0; i < args.size();) {
    const std::string& a = args[i];
    if (a == "--") break;
    std::string value;
    size_t used = 1;
    if (a == "-T" || a == "--threads") {
      if (i + 1 >= args.size()) {
        error = a + " needs a number";
        return false;
      }
      value = args[i + 1];
      used = 2;
    } else if (a.compare(0, 10, "--threads=") == 0) {
      value = a.substr(10);
    } else if (a.size() > 2 && a.compare(0, 2, "-T") == 0) {
      value = a.substr(2);
    } else {
      ++i;
      continue;
    }
    if (value.empty() || value.size() > 4 || value.find_first_not_of("0123456789") != std::string::npos) {
      error = "the thread count must be a number from 0 (every processor) up";
      return false;
    }
    set_thread_count(static_cast<unsigned>(std::stoul(value)));
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i + used));
  }
  return true;
}

bool asks_for_help(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--") return false;
    if (a == "-h" || a == "--help") return true;
  }
  return false;
}

// What the options of create set, before they are checked together.
struct create_settings {
  pack_options options;
  std::string target = "windows";
  std::string encoding;  // empty: the target's default
  std::string stub;
  bool plain = false;
};

// One option of create. `takes_value` options read the next argument (or
// the text after "="); `apply` answers false for a value it refuses, and
// `refusal` is then the message.
struct create_option {
  const char* name;
  bool takes_value;
  std::string refusal;
  bool (*apply)(create_settings& settings, const std::string& value);
};

const std::vector<create_option>& create_options() {
  static const std::vector<create_option> table = {
      {"--target", true, "--target takes windows or linux",
       [](create_settings& s, const std::string& v) {
         s.target = v;
         return v == "windows" || v == "linux";
       }},
      {"--stub", true, "--stub takes a file",
       [](create_settings& s, const std::string& v) {
         s.stub = v;
         return true;
       }},
      {"--plain", false, "",
       [](create_settings& s, const std::string&) {
         s.plain = true;
         return true;
       }},
      {"--encoding", true, "--encoding takes " + encoding_names(", ", " or "),
       [](create_settings& s, const std::string& v) {
         s.encoding = v;
         return true;
       }},
      {"--store", false, "",
       [](create_settings& s, const std::string&) {
         s.options.store = true;
         return true;
       }},
      {"--format", true, "--format takes magic or signature",
       [](create_settings& s, const std::string& v) {
         s.options.format = v == "magic" ? magic_format : signature_format;
         return v == "magic" || v == "signature";
       }},
  };
  return table;
}

const create_option* find_create_option(const std::string& name) {
  for (const create_option& option : create_options())
    if (name == option.name) return &option;
  return nullptr;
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

int create(const std::vector<std::string>& given) {
  const std::vector<std::string> args = split_long_options(given);
  create_settings settings;
  pack_options& options = settings.options;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      positional.insert(positional.end(), args.begin() + i + 1, args.end());
      break;
    }
    if (a.size() <= 1 || a[0] != '-') {
      positional.push_back(a);
      continue;
    }
    const create_option* option = find_create_option(a);
    if (option == nullptr) return usage_error("unknown option " + a);
    std::string value;
    if (option->takes_value) {
      if (i + 1 >= args.size()) return usage_error(option->refusal);
      value = args[++i];
    }
    if (!option->apply(settings, value)) return usage_error(option->refusal);
  }
  const std::string& target = settings.target;
  const std::string& stub = settings.stub;
  const bool plain = settings.plain;
  // No PATH makes an empty archive.
  if (positional.empty()) return usage_error("create needs OUT and the paths to pack");
  if (plain && !stub.empty()) return usage_error("--plain and --stub do not go together");
  if (settings.encoding.empty())
    options.name_encoding = target == "windows" ? shift_jis : utf8;
  else if (!find_encoding(settings.encoding, options.name_encoding))
    return usage_error(find_create_option("--encoding")->refusal);
  if (options.format == signature_format && options.name_encoding != shift_jis)
    return usage_error("the signature format stores names in Shift-JIS only (--encoding sjis)");

  options.output = from_system_path(positional[0]);
  for (size_t i = 1; i < positional.size(); ++i) options.paths.push_back(from_system_path(positional[i]));
  if (!plain) {
    options.stub = stub.empty() ? find_stub(target) : from_system_path(stub);
    if (options.stub.empty()) {
      std::fprintf(stderr, "zark: no %s stub found beside zark or in ../libexec/zark; build it, or give --stub FILE%s\n",
                   target.c_str(), target == "windows" ? " or --target linux" : "");
      return 1;
    }
  }
  const bool terminal = is_terminal(2);
  bool line_open = false;
  if (const pack_error error = pack(options, terminal ? show_progress : nullptr, &line_open)) {
    if (line_open) std::fputc('\n', stderr);
    print_error("zark: " + display_name(error.message()) + "\n");
    return 1;
  }
  return 0;
}

// list, test and extract run the extractor's own commands on FILE.
int read_command(const std::string& command, const std::vector<std::string>& args) {
  std::string letters = command == "list" ? "l" : command == "test" ? "t" : "e";
  std::vector<std::string> positional;
  bool options_end = false;
  for (const std::string& a : args) {
    if (options_end) positional.push_back(a);
    else if (a == "--") options_end = true;
    else if (a == "-v" || a == "--verbose") letters += command == "list" ? "v" : "!";
    else if (a == "-q" || a == "--quiet") letters += command == "list" ? "!" : "q";
    else if (a == "-f" || a == "--force") letters += command == "list" ? "!" : "f";
    else if (a == "-y" || a == "--yes") letters += command == "extract" ? "y" : "!";
    else if (a == "-e" || a == "--flat") letters += command == "extract" ? "e" : "!";
    else if (a.size() > 1 && a[0] == '-') return usage_error("unknown option " + a);
    else positional.push_back(a);
    if (letters.back() == '!') return usage_error("option " + a + " does not go with " + command);
  }
  const size_t most = command == "extract" ? 2 : 1;
  if (positional.empty() || positional.size() > most)
    return usage_error(command + " takes " + (most == 2 ? "FILE [DIR]" : "FILE"));
  if (positional.size() == 2) letters += "w=" + positional[1];
  return run_extractor(positional[0], {to_system_name(from_system_name(letters))});
}

}  // namespace

int main(int argc, char** argv) {
  zark::start_program(argv[0]);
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
  std::string thread_error;
  if (!take_thread_option(args, thread_error)) return usage_error(thread_error);
  if (asks_for_help(args) && (command == "create" || command == "list" || command == "test" || command == "extract")) {
    std::fputs(help_text().c_str(), stdout);
    return 0;
  }
  if (command == "create") return create(args);
  if (command == "list" || command == "test" || command == "extract") return read_command(command, args);
  return usage_error("unknown command " + command);
}
