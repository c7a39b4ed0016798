/*
 * Splits the output path into folder and name, creates a temporary file in that folder and, once
 * it is complete, renames it to the final name. Creation and rename both go through the same
 * folder handle, so it must be open on the place's folder before either call.
 */
#include "pack/pack_output.h"

#include <cerrno>

#include "support/names.h"
#include "support/paths.h"
#include "support/platform.h"
#include "support/unique_name.h"

namespace zark {

output_place place_of_output(const pack_options& options) {
  output_place place;
  place.path = options.output_system_path.empty() ? to_system_path(options.output) : options.output_system_path;
  const char* const separators = platform::path_separator == '\\' ? "\\/" : "/";
  const size_t last = place.path.find_last_of(separators);
  // A separator at index 0 is the root itself: "/a" gives the folder "/", since an empty one would
  // mean the current folder; "d/a" gives "d".
  if (last != std::string::npos) place.folder = place.path.substr(0, last == 0 ? 1 : last);
  place.name = from_system_name(last == std::string::npos ? place.path : place.path.substr(last + 1));
  return place;
}

pack_error create_temporary(const std::string& output, const output_place& place, const folder_handle& folder,
                            file_sink& out, std::string& temporary) {
  constexpr unsigned attempts = 1000;
  const std::string& name = place.name;
  const unique_name made = make_unique_name(
      attempts,
      [&name](unsigned attempt) {
        // For the name "a", attempt 0 tries "a.zark-tmp" and attempt 1 "a.zark-tmp.1".
        return name + ".zark-tmp" + (attempt == 0 ? std::string() : "." + std::to_string(attempt));
      },
      [&out, &folder](const std::string& candidate) { return out.create_in(folder, candidate); });
  // Left empty when no candidate could be created.
  temporary = made.name;
  if (!made.name.empty()) return pack_error();
  return pack_failure(output, "cannot create the output", made.reason, pack_advice::check_output_folder);
}

pack_error write_failure(const std::string& output, const file_sink& out) {
  return pack_failure(output, "writing the output failed", out.system_reason(), pack_advice::nothing_kept);
}

pack_error commit(const pack_options& options, const output_place& place, const folder_handle& folder,
                  file_sink& out, const std::string& temporary) {
  if (!options.stub.empty()) out.make_executable();
  // Closed before the rename, so that a failure reported here returns with the output's name still
  // untouched.
  if (!out.close()) return write_failure(options.output, out);
  if (!folder.rename(system_name(temporary), system_name(place.name)))
    return pack_failure(options.output, "cannot rename the finished file into place", errno,
                        pack_advice::check_output_folder_nothing_kept);
  return pack_error();
}

}  // namespace zark
