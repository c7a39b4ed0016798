#include "extract/output_folders.h"

#include <cerrno>

#include "support/names.h"
#include "support/paths.h"

namespace zark {

bool output_folders::open(const std::string& target) {
  target_.reset(platform::open_directory(to_system_path(target)));
  last_.reset();
  last_path_.clear();
  return static_cast<bool>(target_);
}

platform::directory* output_folders::folder(const std::string& relative) {
  if (!target_) {
    errno = ENOENT;
    return nullptr;
  }
  if (relative.empty()) return target_.get();
  // An archive lists the entries of one folder together.
  if (last_ && relative == last_path_) return last_.get();
  platform::directory* opened = platform::open_directory_beneath(target_.get(), system_components(relative), true);
  const int err = errno;
  last_.reset(opened);
  if (!last_) {
    last_path_.clear();
    errno = err;
    return nullptr;
  }
  last_path_ = relative;
  return last_.get();
}

}  // namespace zark
