#include "extract/output_folders.h"

#include <cerrno>

#include "support/names.h"

namespace zark {

bool output_folders::open(const std::string& target) {
  last_.close();
  last_levels_.clear();
  return target_.open(target);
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
  where.name = name_levels_.back();
  levels_.insert(levels_.end(), name_levels_.begin(), name_levels_.end() - 1);

  if (!target_.is_open()) {
    where.failed_in_directory = made > 0;
    where.failure = made > 0 || is_directory ? cannot_write : error_from_errno(errno);
    return where;
  }
  if (levels_.empty()) {
    where.folder = &target_;
    return where;
  }
  // An archive lists the entries of one folder together.
  if (last_.is_open() && levels_ == last_levels_) {
    where.folder = &last_;
    return where;
  }
  last_levels_.clear();
  size_t failed = 0;
  if (!last_.open_levels(target_, levels_, made, &failed)) {
    const int err = errno;
    where.failed_in_directory = failed < made;
    if (where.failed_in_directory)
      where.failure = cannot_write;
    else if (err == ELOOP || err == ENOTDIR)
      where.failure = cannot_write;  // a link or a file where the name says a folder is
    else
      where.failure = error_from_errno(err);
    return where;
  }
  last_levels_ = levels_;
  where.folder = &last_;
  return where;
}

}  // namespace zark
