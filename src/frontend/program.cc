#include "frontend/program.h"

#include <cstdio>

#include "archive/archive_handle.h"
#include "frontend/command_line.h"
#include "frontend/report.h"
#include "support/names.h"

namespace zark {

int run_extractor(const std::string& archive_path, const std::vector<std::string>& arguments,
                  worker_context& workers) {
  command_options options;
  command_handler handler = extract_command;
  if (arguments.size() > 1) {
    print_banner();
    print_usage();
    return 1;
  }
  if (arguments.size() == 1) {
    handler = choose_command(from_system_name(arguments[0]), options);
    if (handler == nullptr) {
      print_banner();
      print_usage();
      return 1;
    }
  }

  const bool chatty = !(handler == list_command && !options.verbose) && !options.quiet;
  if (chatty) print_banner();
  std::fflush(stderr);

  // The path is shown in the internal form, and opened as it stands.
  const std::string shown_path = from_system_name(archive_path);
  archive_handle* archive = nullptr;
  const error_code opened =
      open_archive(&archive, shown_path, open_read_only | open_share_read | open_ignored_bit, &archive_path);
  if (opened != ok) {
    report_error(opened, shown_path);
    close_archive(archive);
    return 1;
  }
  if (chatty)
    print_output("\nArchive name : " + display_name(shown_path) +
                 format_text(" (%d files archived)\n", static_cast<int>(archive->entry_count)));
  const bool succeeded = handler(*archive, options, workers);
  close_archive(archive);
  return succeeded ? 0 : 1;
}

}  // namespace zark
