#include "extract/output_folders.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "support/names.h"
#include "support/paths.h"

namespace zark {

bool output_folders::open(const std::string& target) {
  kept_.clear();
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
  // The deepest kept folder on the entry's way is entered from, so that
  // entries going one level deeper at a time, or alternating between
  // folders, open only the levels they do not share.
  key_.clear();
  std::vector<size_t> ends;  // the key's length through each level
  ends.reserve(levels_.size());
  for (const std::string& level : levels_) {
    if (!key_.empty()) key_.push_back('\0');
    key_ += level;
    ends.push_back(key_.size());
  }
  reached* from = find_kept(key_);
  size_t shared = levels_.size();
  if (from == nullptr)
    for (--shared; shared > 0 && from == nullptr; --shared) from = find_kept(key_.substr(0, ends[shared - 1]));
  if (from != nullptr && shared < levels_.size()) ++shared;
  if (from != nullptr && shared == levels_.size()) {
    where.folder = &from->folder;
    return where;
  }
  const folder_handle& base = from != nullptr ? from->folder : target_;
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
  if (!opened && (errno == EMFILE || errno == ENFILE) && !recent_.empty()) {
    // Out of handles: the older half of the kept folders is let go, and
    // the walk starts again.
    const size_t keep = recent_.size() / 2;
    while (recent_.size() > keep) {
      kept_.erase(recent_.back().key);
      recent_.pop_back();
    }
    return place(directory, name, is_directory);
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
  if (recent_.size() == kept_folders) {
    kept_.erase(recent_.back().key);
    recent_.pop_back();
  }
  next.key = key_;
  recent_.push_front(std::move(next));
  kept_[key_] = recent_.begin();
  where.folder = &recent_.front().folder;
  return where;
}

output_folders::reached* output_folders::find_kept(const std::string& key) {
  const auto found = kept_.find(key);
  if (found == kept_.end()) return nullptr;
  recent_.splice(recent_.begin(), recent_, found->second);
  return &recent_.front();
}

size_t output_folders::depth_of(const std::string& path) {
  return path.empty() ? 0 : static_cast<size_t>(std::count(path.begin(), path.end(), internal_separator)) + 1;
}

}  // namespace zark
