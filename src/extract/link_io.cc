#include "extract/link_io.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#include "extract/entry_io.h"
#include "support/names.h"
#include "support/paths.h"
#include "support/unique_name.h"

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
                           size_t depth, temporary_names& temporaries) {
  if (!platform::makes_links) return not_supported;
  const std::string target = link_target_for_system(entry.link_target, depth);
  if (target.empty()) return invalid_parameter;
  const error_code allowed = check_replaceable(folder, name);
  if (allowed != ok) return allowed;
  // A temporary name of the run's first, never one that exists.
  const unique_name made_name = temporaries.make([&folder, &target](const std::string& candidate) {
    return folder.make_link_removed_on_interrupt(target, system_name(candidate));
  });
  if (made_name.name.empty()) return error_from_errno(made_name.reason);
  const system_name made(made_name.name);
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
