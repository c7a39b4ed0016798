// zark, the packer: makes self-extracting files and reads any archive.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_handle.h"
#include "frontend/program.h"
#include "frontend/report.h"
#include "support/file_handle.h"
#include "support/names.h"
#include "support/paths.h"
#include "support/platform.h"
#include "writer/packer.h"

namespace {

using namespace zark;

const char* const version_text = "zark 1.3 (archive format of ZARK Version 1.3)\n";

const char* const help_text =
    "usage: zark create [options] OUT PATH...   make a self-extracting file\n"
    "       zark list [-v] FILE                 list an archive or self-extracting file\n"
    "       zark test [-q] [-f] FILE            decode every entry and check its CRC-32\n"
    "       zark extract [-q] [-f] [-y] [-e] FILE [DIR]\n"
    "                                           extract into DIR (default: here)\n"
    "\n"
    "options of create:\n"
    "  --target windows|linux   stub to start the file with (default windows)\n"
    "  --stub FILE              use FILE as the stub\n"
    "  --plain                  write a bare archive, without a stub\n"
    "  --encoding utf8|ucs4|sjis|eucjp\n"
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
    "  -h, --help               this text;  --version  the version\n";

int usage_error(const std::string& message) {
  std::fprintf(stderr, "zark: %s\nTry 'zark --help'.\n", display_name(message).c_str());
  return 2;
}

bool exists_as_file(const std::string& path) {
  file_status status;
  return stat_path(path, &status) == 0 && (status.mode & platform::mode_directory) == 0;
}

// Internal form of a path typed on a POSIX command line: its separators
// become the internal backslash.
std::string internal_path(const char* arg) {
  std::string path = from_system_name(arg);
  if (platform::path_separator == '/')
    for (char& c : path)
      if (c == '/') c = '\\';
  return path;
}

// The stub of a target: beside this program (a build directory), or in
// ../libexec/zark (an installation).
std::string find_stub(const std::string& target) {
  const std::string name = target == "windows" ? "zarksfx.exe" : "zarksfx";
  const std::string here = path_directory(internal_path(platform::executable_path().c_str()));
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

bool asks_for_help(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--") return false;
    if (a == "-h" || a == "--help") return true;
  }
  return false;
}

int create(const std::vector<std::string>& given) {
  const std::vector<std::string> args = split_long_options(given);
  pack_options options;
  std::string target = "windows", encoding, stub;
  bool plain = false;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    if (a == "--target") {
      if (!value(target) || (target != "windows" && target != "linux"))
        return usage_error("--target takes windows or linux");
    } else if (a == "--stub") {
      if (!value(stub)) return usage_error("--stub takes a file");
    } else if (a == "--plain") {
      plain = true;
    } else if (a == "--encoding") {
      if (!value(encoding)) return usage_error("--encoding takes utf8, ucs4, sjis or eucjp");
    } else if (a == "--store") {
      options.store = true;
    } else if (a == "--format") {
      std::string format;
      if (!value(format) || (format != "magic" && format != "signature"))
        return usage_error("--format takes magic or signature");
      options.format = format == "magic" ? magic_format : signature_format;
    } else if (a.size() > 1 && a[0] == '-' && a != "--") {
      return usage_error("unknown option " + a);
    } else {
      if (a == "--") {
        positional.insert(positional.end(), args.begin() + i + 1, args.end());
        break;
      }
      positional.push_back(a);
    }
  }
  // No PATH makes an empty archive.
  if (positional.empty()) return usage_error("create needs OUT and the paths to pack");
  if (plain && !stub.empty()) return usage_error("--plain and --stub do not go together");
  if (encoding.empty()) encoding = target == "windows" ? "sjis" : "utf8";
  if (encoding == "utf8") options.name_encoding = utf8;
  else if (encoding == "ucs4") options.name_encoding = ucs4_be;
  else if (encoding == "sjis") options.name_encoding = shift_jis;
  else if (encoding == "eucjp") options.name_encoding = euc_jp;
  else return usage_error("--encoding takes utf8, ucs4, sjis or eucjp");
  if (options.format == signature_format && encoding != "sjis")
    return usage_error("the signature format stores names in Shift-JIS only (--encoding sjis)");

  options.output = internal_path(positional[0].c_str());
  for (size_t i = 1; i < positional.size(); ++i) options.paths.push_back(internal_path(positional[i].c_str()));
  if (!plain) {
    options.stub = stub.empty() ? find_stub(target) : internal_path(stub.c_str());
    if (options.stub.empty()) {
      std::fprintf(stderr, "zark: no %s stub found beside zark or in ../libexec/zark; build it, or give --stub FILE%s\n",
                   target.c_str(), target == "windows" ? " or --target linux" : "");
      return 1;
    }
  }
  std::string error;
  const bool terminal = platform::is_terminal(2);
  bool line_open = false;
  if (!pack(options, error, terminal ? show_progress : nullptr, &line_open)) {
    if (line_open) std::fputc('\n', stderr);
    std::fprintf(stderr, "zark: %s\n", display_name(error).c_str());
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
  std::string argument = to_system_name(from_system_name(letters));
  char program[] = "zark";
  char* argv[] = {program, argument.data(), nullptr};
  return run_extractor(internal_path(positional[0].c_str()), 2, argv);
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  zark::init_system_names();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage_error("no command given");
  const std::string command = args[0];
  args.erase(args.begin());
  if (command == "-h" || command == "--help" || command == "help") {
    std::fputs(help_text, stdout);
    return 0;
  }
  if (command == "--version") {
    std::fputs(version_text, stdout);
    return 0;
  }
  if (asks_for_help(args) && (command == "create" || command == "list" || command == "test" || command == "extract")) {
    std::fputs(help_text, stdout);
    return 0;
  }
  if (command == "create") return create(args);
  if (command == "list" || command == "test" || command == "extract") return read_command(command, args);
  return usage_error("unknown command " + command);
}
