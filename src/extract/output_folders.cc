#include "extract/output_folders.h"

#include <cerrno>

namespace zark {

bool output_folders::open(const std::string& target) {
  last_.close();
  last_path_.clear();
  return target_.open(target);
}

const folder_handle* output_folders::folder(const std::string& relative) {
  if (!target_.is_open()) {
    errno = ENOENT;
    return nullptr;
  }
  if (relative.empty()) return &target_;
  // An archive lists the entries of one folder together.
  if (last_.is_open() && relative == last_path_) return &last_;
  if (!last_.open_beneath(target_, relative, true)) {
    last_path_.clear();
    return nullptr;
  }
  last_path_ = relative;
  return &last_;
}

}  // namespace zark
