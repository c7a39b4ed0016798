#include "extract/link_io.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#include "extract/entry_io.h"
#include "support/names.h"
#include "support/paths.h"
#include "support/process.h"

namespace zark {

namespace {

// The longest target text a link may have, as for an entry's path.
constexpr size_t max_link_target = 4096;

bool is_separator(char c) { return c == internal_separator || c == '/'; }

}  // namespace

std::string link_target_for_system(const std::string& target, size_t depth) {
  if (target.empty() || target.size() > max_link_target || is_separator(target[0])) return std::string();
  size_t ups = 0;
  size_t at = 0;
  while (at < target.size() && target.compare(at, 2, "..") == 0 &&
         (at + 2 == target.size() || is_separator(target[at + 2]))) {
    ++ups;
    at += 3;
  }
  if (ups > depth) return std::string();
  std::string system;
  for (size_t i = 0; i < ups; ++i) system += i == 0 ? ".." : "/..";
  if (at >= target.size()) return system;
  // The names after the levels: a path below the folder reached, judged
  // as an entry's, split where the system will see separators.
  const std::string names = target.substr(at);
  std::vector<std::string> components;
  if (!is_safe_relative_path(names) || !split_system_components(names, components)) return std::string();
  for (const std::string& component : components) {
    if (!system.empty()) system += '/';
    system += system_name(component).text();
  }
  return system;
}

error_code extract_link_in(const archive_entry& entry, const folder_handle& folder, const system_name& name,
                           size_t depth) {
  if (!platform::makes_links) return not_supported;
  const std::string target = link_target_for_system(entry.link_target, depth);
  if (target.empty()) return invalid_parameter;
  const error_code allowed = check_replaceable(folder, name);
  if (allowed != ok) return allowed;
  // A name of its own first, never one that exists: the process id keeps
  // runs apart, the counter the links of one run.
  static uint32_t counter = 0;
  system_name made;
  for (int attempt = 0; attempt < 100 && made.empty(); ++attempt) {
    const system_name candidate(".zark-" + std::to_string(process_id()) + "-l" + std::to_string(counter++) + ".tmp");
    if (folder.make_link_removed_on_interrupt(target, candidate))
      made = candidate;
    else if (errno != EEXIST)
      break;
  }
  if (made.empty()) return error_from_errno(errno);
  // The link's own times, as for a file not reported when they cannot be
  // set.
  const int64_t access = entry.access_time;
  folder.set_link_times(made, entry.write_time, (entry.optional_fields & has_access_time) ? &access : nullptr);
  const bool moved = folder.rename(made, name);
  const int reason = errno;
  if (!moved) folder.remove(made);
  folder_handle::forget_on_interrupt();
  return moved ? ok : error_from_errno(reason);
}

}  // namespace zark
