// The extract command: writes every entry to disk in catalogue order, asks
// before overwriting, and checks beforehand that the target has room.
#include <cctype>
#include <cstdio>
#include <string>

#include "extract/entry_io.h"
#include "frontend/commands.h"
#include "frontend/report.h"
#include "support/file_handle.h"
#include "support/paths.h"
#include "support/platform.h"

namespace zark {

namespace {

constexpr int output_open_flags =
    platform::open_read_write | platform::open_create_file | platform::open_truncate | platform::open_binary;
constexpr int output_permission = platform::permission_read | platform::permission_write;

void extract_progress(unsigned value, void* name) {
  const char* text = static_cast<const std::string*>(name)->c_str();
  if (value == 1000)
    std::printf("\rUnpacking %15s  CRC pass", text);
  else
    std::printf("\rUnpacking %s  %u %%", text, value / 10);
  std::fflush(stdout);
}

// True when the relative path could leave the target directory: it begins
// with a separator, holds a colon, or has a ".." component (either slash
// counts as a separator).
bool escapes_target(const std::string& path) {
  if (path.empty()) return false;
  if (path[0] == '\\' || path[0] == '/') return true;
  if (path.find(':') != std::string::npos) return true;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

// The overwrite question. Reads one answer and discards the rest of the
// typed line. At the end of input the answer is 'n' for this file and every
// later one: nothing is overwritten and nothing waits for input that
// cannot come.
char ask_overwrite(const std::string& stored_path, bool& input_ended) {
  for (;;) {
    std::printf("\nOverwrite file %s ? (y/n/a) ", display_name(stored_path).c_str());
    std::fflush(stdout);
    const int c = std::getchar();
    if (c == EOF) {
      input_ended = true;
      std::putchar('\n');
      return 'n';
    }
    int rest = c;
    while (rest != '\n' && rest != EOF) rest = std::getchar();
    const int answer = std::tolower(c);
    if (answer == 'y' || answer == 'n' || answer == 'a') return static_cast<char>(answer);
  }
}

}  // namespace

bool check_free_space(const std::string& directory, const archive_handle& archive) {
  uint64_t total = 0;
  for (const archive_entry& entry : archive.entries) total += entry.original_size;
  file_handle scratch;
  std::string path;
  bool opened = false;
  for (int i = 0; i < 1000 && !opened; ++i) {
    path = join_path(directory, "chkspc" + std::to_string(i));
    file_status status;
    if (stat_path(path, &status) != -1) continue;
    opened = scratch.open(path, output_open_flags, platform::share_deny_read_write, output_permission);
  }
  if (!opened) return false;
  const bool room = scratch.reserve(static_cast<int64_t>(total));
  scratch.close();
  remove_path(path);
  return room;
}

bool extract_command(archive_handle& archive, const command_options& options) {
  const std::string target = options.use_directory ? options.extract_directory : std::string();
  if (archive.entry_count == 0) return true;
  make_directories(target);
  if (!options.force && !check_free_space(target, archive)) {
    report_error(output_no_space, target.empty() ? std::string(".\\") : target);
    return false;
  }

  char answer = options.assume_yes ? 'a' : 'y';
  bool input_ended = false;
  error_code last = ok;
  for (const archive_entry& entry : archive.entries) {
    if (last != ok && (!options.force || last == archive_corrupted || last == out_of_memory)) break;

    const std::string stored_path = join_path(entry.directory, entry.name);
    const std::string relative = options.use_pathnames ? stored_path : entry.name;
    if (escapes_target(relative)) {
      report_error(invalid_parameter, stored_path);
      last = invalid_parameter;
      continue;
    }
    const std::string output_path = join_path(target, relative);

    if (options.use_pathnames && !entry.directory.empty() &&
        !make_directories(join_path(target, entry.directory))) {
      report_error(cannot_write, entry.directory);
      last = cannot_write;
      continue;
    }

    file_status status;
    if (stat_path(output_path, &status) != -1 && (status.mode & platform::mode_directory) == 0 &&
        answer != 'a') {
      answer = input_ended ? 'n' : ask_overwrite(stored_path, input_ended);
      if (answer == 'n') continue;
    }

    std::string shown = display_name(relative);
    last = extract_entry(&archive, entry, output_path, options.quiet ? nullptr : extract_progress, &shown);
    if (last != ok)
      report_error(last, output_path);
    else if (!options.quiet)
      std::putchar('\n');
  }
  return last == ok;
}

}  // namespace zark
