/*
 * Builds the packer's errors and turns them into text; paths stay in the internal backslash form
 * until they are shown.
 */
#include "writer/pack_error.h"

#include <algorithm>
#include <cstring>

#include "support/platform.h"

namespace zark {

std::string shown_path(const std::string& internal) {
  std::string shown = internal;
  std::replace(shown.begin(), shown.end(), '\\', platform::path_separator);
  return shown;
}

std::string pack_error::message() const {
  std::string text = path.empty() ? what : shown_path(path) + ": " + what;
  // Zero stands for no system reason, so only a nonzero code adds its text in parentheses.
  if (system_reason != 0) text += std::string(" (") + std::strerror(system_reason) + ")";
  return text;
}

pack_error pack_failure(const std::string& path, const std::string& what, int system_reason) {
  pack_error error;
  error.what = what;
  error.path = path;
  error.system_reason = system_reason;
  return error;
}

}  // namespace zark
