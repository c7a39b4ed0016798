/*
 * Orders problems by path first, then by text, system reason and advice, so that sorting puts
 * those of one path together, and builds new ones.
 */
#include "pack/pack_error.h"

#include <tuple>

namespace zark {

bool pack_error::operator<(const pack_error& other) const {
  return std::tie(path, what, system_reason, advice) <
         std::tie(other.path, other.what, other.system_reason, other.advice);
}

pack_error pack_failure(const std::string& path, const std::string& what, int system_reason, pack_advice advice) {
  pack_error error;
  error.what = what;
  error.path = path;
  error.system_reason = system_reason;
  error.advice = advice;
  return error;
}

}  // namespace zark
