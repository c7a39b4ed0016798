#include "frontend/zark_commands.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/program.h"
#include "frontend/report.h"
#include "frontend/zark_console.h"
#include "support/file_handle.h"
#include "support/names.h"
#include "support/paths.h"
#include "support/platform.h"
#include "support/process.h"

namespace zark {

namespace {

bool exists_as_file(const std::string& path) {
  file_status status;
  return stat_path(path, &status) == 0 && !is_directory(status);
}

// The stub of a target: beside this program (a build directory), or in
// ../libexec/zark (an installation).
std::string find_stub(pack_target target) {
  const std::string name = target == pack_target::for_windows ? "zarksfx.exe" : "zarksfx";
  const std::string here = path_directory(from_system_path(executable_path()));
  for (const std::string& dir : {here, join_path(here, "..\\libexec\\zark")}) {
    const std::string candidate = join_path(dir, name);
    if (exists_as_file(candidate)) return candidate;
  }
  return std::string();
}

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

// A file that create reads cannot be: its problem printed, false.
bool unreadable(const std::string& name, const char* what, pack_advice advice) {
  print_pack_problem(pack_failure(from_system_path(name), what, errno, advice));
  return false;
}

// A PATH as the system takes it: on POSIX a backslash is a character of
// a name, which the internal form cannot tell from a separator.
source_root root_of(const std::string& directory, const std::string& path) {
  source_root root{directory, from_system_path(path), std::string()};
  if (platform::path_separator != '\\' && path.find('\\') != std::string::npos)
    root.typed_with_backslash = from_system_name(path);
  return root;
}

// The licence and the paths, lists read in their turn; false once a
// problem is printed.
bool read_inputs(const create_options& create, pack_options& options) {
  if (!create.licence_file.empty()) {
    std::string text;
    if (!read_list(create.licence_file, text))
      return unreadable(create.licence_file, "cannot read the licence", pack_advice::check_licence_name);
    options.licence = text;
  }
  for (const path_source& source : create.sources) {
    if (source.list.empty()) {
      options.roots.push_back(root_of(source.directory, source.path));
      continue;
    }
    std::string text;
    if (!read_list(source.list, text))
      return unreadable(source.list, "cannot read the list", pack_advice::check_list_name);
    for (const std::string& path : split_list(text, create.null_lists))
      options.roots.push_back(root_of(source.directory, path));
  }
  return true;
}

int create(const create_options& create, worker_context& workers) {
  pack_options options = create.pack;
  if (!read_inputs(create, options)) return 1;
  if (options.roots.empty()) return usage_error("the lists of --files-from name no path to pack");
  options.output = from_system_path(create.output);
  options.output_system_path = create.output;  // used as typed
  if (!create.choices.plain) {
    const bool windows = create.choices.target == pack_target::for_windows;
    options.stub = create.stub.empty() ? find_stub(create.choices.target) : from_system_path(create.stub);
    if (options.stub.empty()) {
      std::fprintf(stderr,
                   "zark: no %s stub found beside zark or in ../libexec/zark; build it, or give --stub FILE%s\n",
                   windows ? "windows" : "linux", windows ? " or --target linux" : "");
      return 1;
    }
  }
  const uint64_t started = monotonic_milliseconds();
  console_feedback feedback(platform::is_terminal(2), create.verbose, create.quiet);
  options.workers = &workers;
  const pack_result result = pack(options, &feedback);
  feedback.finish_warnings();
  feedback.clear();
  if (!result.problems.empty()) {
    print_pack_problems(result.problems);
    return 1;
  }
  if (!create.quiet) {
    const double seconds = static_cast<double>(monotonic_milliseconds() - started) / 1000;
    print_error(pack_summary(options.output_system_path, options, result, seconds));
  }
  return 0;
}

// list, test and extract: the extractor's command on any archive, its
// program never run.
int run_archive_command(const std::string& archive_path, command_handler handler, const command_options& options,
                        worker_context& workers) {
  after_extraction run;
  run.self_extracting = false;
  run.archive_path = archive_path;
  archive_handle* archive = nullptr;
  const std::string shown_path = from_system_name(archive_path);
  const error_code opened =
      open_archive(&archive, shown_path, open_read_only | open_share_read | open_ignored_bit, &archive_path);
  return run_on_archive(archive, opened, shown_path, handler, options, workers, run);
}

}  // namespace

int run_zark_command(const zark_options& options, worker_context& workers) {
  const command_options& read = options.read.command;
  switch (options.command) {
    case zark_command::help: std::fputs(zark_help_text().c_str(), stdout); return 0;
    case zark_command::version: std::fputs(zark_version_text, stdout); return 0;
    case zark_command::create: return create(options.create, workers);
    case zark_command::list: return run_archive_command(options.read.archive, list_command, read, workers);
    case zark_command::test: return run_archive_command(options.read.archive, test_command, read, workers);
    case zark_command::extract: return run_archive_command(options.read.archive, extract_command, read, workers);
  }
  return 2;
}

}  // namespace zark
