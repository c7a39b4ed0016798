#include "extract/output_folders.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "support/names.h"
#include "support/paths.h"

namespace zark {

bool output_folders::open(const std::string& target) {
  recent_.clear();
  open_failure_ = ok;
  if (target_.open(target)) return true;
  open_failure_ = error_from_errno(errno);
  return false;
}

entry_place output_folders::place(const std::string& directory, const std::string& name, bool is_directory) {
  entry_place where;
  levels_.clear();
  if (!directory.empty() && !split_system_components(directory, levels_)) {
    where.failure = invalid_parameter;
    return where;
  }
  if (!split_system_components(name, name_levels_)) {
    where.failure = invalid_parameter;
    return where;
  }
  const size_t made = levels_.size();
  where.name = system_name(name_levels_.back());
  levels_.insert(levels_.end(), name_levels_.begin(), name_levels_.end() - 1);

  if (!target_.is_open()) {
    where.failed_in_directory = made > 0;
    where.failure = made > 0 || is_directory ? cannot_write : open_failure_;
    return where;
  }
  where.depth = levels_.size();
  if (levels_.empty()) {
    where.folder = &target_;
    return where;
  }
  // A kept folder whose levels begin this entry's is entered from, so that
  // entries going one level deeper at a time, or alternating between deep
  // folders, open only the levels they do not share; the longest wins.
  size_t from = recent_.size();
  size_t shared = 0;
  for (size_t i = 0; i < recent_.size(); ++i) {
    const std::vector<std::string>& kept = recent_[i].levels;
    if (kept.size() > levels_.size() || kept.size() <= shared) continue;
    if (!std::equal(kept.begin(), kept.end(), levels_.begin())) continue;
    from = i;
    shared = kept.size();
  }
  if (from < recent_.size() && shared == levels_.size()) {
    std::rotate(recent_.begin(), recent_.begin() + static_cast<std::ptrdiff_t>(from),
                recent_.begin() + static_cast<std::ptrdiff_t>(from) + 1);
    where.folder = &recent_.front().folder;
    return where;
  }
  const folder_handle& base = from < recent_.size() ? recent_[from].folder : target_;
  const std::vector<std::string> rest(levels_.begin() + static_cast<std::ptrdiff_t>(shared), levels_.end());
  reached next;
  size_t failed = 0;
  size_t first_made = SIZE_MAX;
  const bool opened = next.folder.open_levels(base, rest, made > shared ? made - shared : 0,
                                              made_folder_permissions, &failed, &first_made);
  // Those made before a failure remain, and are widened as the others
  // (where the system keeps permissions).
  if (platform::keeps_permissions && first_made != SIZE_MAX) {
    std::string path;
    for (size_t level = 0; level < made && (opened || level < shared + failed); ++level) {
      path = join_path(path, levels_[level]);
      if (level >= shared + first_made) made_.push_back(path);
    }
  }
  if (!opened) {
    const int err = errno;
    where.failed_in_directory = shared + failed < made;
    if (where.failed_in_directory)
      where.failure = cannot_write;
    else if (err == ELOOP || err == ENOTDIR)
      where.failure = cannot_write;  // a link or a file where the name says a folder is
    else
      where.failure = error_from_errno(err);
    return where;
  }
  next.levels = levels_;
  if (recent_.size() == kept_folders) recent_.pop_back();
  recent_.insert(recent_.begin(), std::move(next));
  where.folder = &recent_.front().folder;
  return where;
}

size_t output_folders::depth_of(const std::string& path) {
  return path.empty() ? 0 : static_cast<size_t>(std::count(path.begin(), path.end(), internal_separator)) + 1;
}

}  // namespace zark
