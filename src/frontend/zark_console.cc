#include "frontend/zark_console.h"

#include <cstdio>

#include "frontend/report.h"
#include "frontend/zark_messages.h"
#include "frontend/zark_options.h"
#include "pack/name_rules.h"
#include "support/names.h"
#include "support/platform.h"
#include "support/process.h"

namespace zark {

namespace {

// printf into a string, floating point included.
template <typename... Values>
std::string printed(const char* format, Values... values) {
  char text[128];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// "3 files, 1 folder, " and the links when there are any.
std::string counts(const pack_result& result) {
  const auto count = [](uint64_t n, const char* noun) {
    return printed("%llu %s%s, ", static_cast<unsigned long long>(n), noun, n == 1 ? "" : "s");
  };
  return count(result.files, "file") + count(result.folders, "folder") +
         (result.links ? count(result.links, "link") : std::string());
}

}  // namespace

const char* const zark_version_text = "zark 1.3 (archive format of ZARK Version 1.3)\n";

std::string zark_help_text() {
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
         "                           64 MiB; with --plain: zar, which every reader\n"
         "                           reads); --store is -m store\n"
         "  -0 ... -9                lzma level (default 6); levels 6-9 and many -T\n"
         "                           take more memory: each thread about 360 MiB at\n"
         "                           -6 and -7, 430 MiB at -8, 740 MiB at -9; threads\n"
         "                           are held to 1 GiB together\n"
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

void print_pack_problem(const pack_error& problem) {
  print_error("zark: " + display_name(pack_problem_text(problem)) + "\n");
}

std::string line_cap::more_line(const char* what) const {
  if (left_out() == 0) return std::string();
  return "zark: and " + std::to_string(left_out()) + " more" + what + "\n";
}

void print_pack_problems(const std::vector<pack_error>& problems) {
  line_cap cap;
  for (const pack_error& problem : problems)
    if (cap.admit()) print_pack_problem(problem);
  if (cap.left_out() != 0) print_error(cap.more_line());
}

void console_feedback::warning(const pack_error& error) {
  if (!warnings_.admit()) return;
  clear();
  print_pack_problem(error);
}

void console_feedback::finish_warnings() {
  if (warnings_.left_out() == 0) return;
  clear();
  // Both kinds count: paths left out and times stored as the nearest.
  print_error(warnings_.more_line(" warnings"));
  warnings_ = line_cap();
}

void console_feedback::adding(const source_item& item) {
  if (!verbose_) return;
  clear();
  std::string shown = with_system_separators(item.stored_path);
  if (item.is_directory) shown += platform::path_separator;
  if (item.is_link) shown += " -> " + with_system_separators(item.link_target);
  print_output(display_name(shown) + "\n");
  std::fflush(stdout);
}

void console_feedback::progress(uint64_t done, uint64_t total) {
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

void console_feedback::clear() {
  if (width_ == 0) return;
  print_error("\r" + std::string(width_, ' ') + "\r");
  std::fflush(stderr);
  width_ = 0;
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

std::string pack_summary(const std::string& output, const pack_options& options, const pack_result& result,
                         double seconds) {
  const uint64_t archive_bytes = result.bytes_out - result.stub_bytes;
  const std::string ratio =
      result.bytes_in == 0
          ? std::string("-")
          : printed("%.1f%%", 100.0 * static_cast<double>(archive_bytes) / static_cast<double>(result.bytes_in));
  const std::string method = options.store                 ? std::string("stored")
                             : options.method == method_lzma ? printed("lzma -%d", options.level)
                                                             : std::string("zar");
  return "zark: " + display_name(from_system_name(output)) + ": " + counts(result) + byte_count(result.bytes_in) +
         " in, " + byte_count(result.bytes_out) + " out (ratio " + ratio +
         (result.stub_bytes ? ", stub not counted" : "") + "), " + method + ", names in " +
         encoding_title(result.name_encoding) + printed(", %.2f s\n", seconds);
}

}  // namespace zark
