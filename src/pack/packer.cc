#include "pack/packer.h"

#include <string>

#include "archive/layout.h"
#include "pack/pack_checks.h"
#include "pack/pack_output.h"
#include "pack/pack_plan.h"
#include "pack/pack_writing.h"
#include "support/folder.h"
#include "support/paths.h"
#include "writer/writer_io.h"

namespace zark {

namespace {

// The walk of the given paths, its warnings told at once.
source_listing walk_sources(const pack_options& options, pack_feedback* feedback) {
  walk_settings settings = options.walk;
  // Solid groups keep programs apart: the walk tells them while it has
  // each file open.
  settings.tell_programs = options.method == method_lzma && !options.store;
  source_listing listing;
  collect_sources(options.roots, settings, listing);
  if (feedback)
    for (const pack_error& warning : listing.warnings) feedback->warning(warning);
  return listing;
}

// Writes the archive to a new temporary file beside the output and renames
// it into place; on any failure the temporary file is removed.
void write_and_replace(const pack_options& options, const pack_plan& plan, const output_place& place,
                       const folder_handle& folder, pack_feedback* feedback, pack_result& result) {
  file_sink out;
  std::string temporary;
  if (pack_error error = create_temporary(options.output, place, folder, out, temporary)) {
    result.problems.push_back(error);
    return;
  }
  pack_error error = write_archive(options, plan, out, feedback, result);
  if (!error) error = commit(options, place, folder, out, temporary);
  if (error) {
    out.close();
    folder.remove(system_name(temporary));
    result.problems.push_back(error);
  }
}

}  // namespace

pack_result pack(const pack_options& given, pack_feedback* feedback) {
  pack_result result;
  const source_listing listing = walk_sources(given, feedback);
  result.problems = listing.problems;

  const pack_plan plan = plan_pack(given, listing.items);
  pack_options options = given;
  options.name_encoding = plan.name_encoding;
  result.name_encoding = plan.name_encoding;
  folder_handle folder;
  const output_place place = place_of_output(options);
  check_pack(options, listing.items, plan, place, folder, result.problems);
  if (result.problems.empty()) write_and_replace(options, plan, place, folder, feedback, result);
  folder_handle::forget_on_interrupt();
  return result;
}

}  // namespace zark
