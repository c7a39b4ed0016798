// The test command: decodes every entry and checks its CRC-32, writing
// nothing.
#include <cstdio>

#include "extract/entry_io.h"
#include "extract/solid_reader.h"
#include "frontend/commands.h"
#include "frontend/report.h"
#include "support/paths.h"

namespace zark {

namespace {
void test_progress(unsigned value, void* name) {
  print_output("\rTesting " + pad_name(*static_cast<const std::string*>(name), 15) +
               format_text("  %3u %%", value / 10));
  std::fflush(stdout);
}
}  // namespace

bool test_command(archive_handle& archive, const command_options& options, worker_context& workers) {
  if (archive.entry_count == 0) return true;
  error_code last = ok;
  entry_options carried;
  carried.workers = &workers;
  solid_reader solid(archive, workers);
  carried.solid = &solid;
  for (const archive_entry& entry : archive.entries) {
    const std::string stored_path = join_path(entry.directory, entry.name);
    std::string shown = display_name(stored_path);
    const error_code result =
        test_entry(&archive, entry, options.quiet ? nullptr : test_progress, &shown, carried);
    if (!options.quiet) print_output("\n");
    if (result == ok) continue;
    if (result == crc_error) {
      report_error(crc_error, stored_path);
      last = crc_error;
      if (!options.force) break;
    } else {
      // A fault of the archive or of the run, not of this entry.
      report_error(result, archive.path);
      last = result;
      break;
    }
  }
  return last == ok;
}

}  // namespace zark
