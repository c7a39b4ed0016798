#include "frontend/program.h"

#include <cstdio>

#include "archive/archive_handle.h"
#include "frontend/command_line.h"
#include "frontend/report.h"
#include "support/names.h"
#include "support/platform.h"

namespace zark {

void init_system_names() { system_name_encoding = platform::native_name_encoding(); }

std::string own_executable_path() {
  return from_system_name(platform::executable_path());
}

int run_extractor(const std::string& archive_path, int argc, char** argv) {
  command_options options;
  command_handler handler = extract_command;
  if (argc > 2) {
    print_banner();
    print_usage();
    return 1;
  }
  if (argc == 2) {
    handler = choose_command(from_system_name(argv[1]), options);
    if (handler == nullptr) {
      print_banner();
      print_usage();
      return 1;
    }
  }

  const bool chatty = !(handler == list_command && !options.verbose) && !options.quiet;
  if (chatty) print_banner();
  std::fflush(stderr);

  archive_handle* archive = nullptr;
  const error_code opened = open_archive(&archive, archive_path, open_read_only | open_share_read | open_ignored_bit);
  if (opened != ok) {
    report_error(opened, archive_path);
    close_archive(archive);
    return 1;
  }
  if (chatty)
    std::printf("\nArchive name : %s (%d files archived)\n", display_name(archive_path).c_str(),
                static_cast<int>(archive->entry_count));
  const bool succeeded = handler(*archive, options);
  close_archive(archive);
  return succeeded ? 0 : 1;
}

}  // namespace zark
