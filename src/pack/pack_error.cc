#include "pack/pack_error.h"

#include <cstring>

#include "support/names.h"

namespace zark {

std::string pack_error::message() const {
  std::string text = path.empty() ? what : with_system_separators(path) + ": " + what;
  if (system_reason != 0) text += std::string(" (") + std::strerror(system_reason) + ")";
  if (!advice.empty()) text += "; " + advice;
  return text;
}

pack_error pack_failure(const std::string& path, const std::string& what, int system_reason,
                        const std::string& advice) {
  pack_error error;
  error.what = what;
  error.path = path;
  error.system_reason = system_reason;
  error.advice = advice;
  return error;
}

}  // namespace zark
