// Why the packer stopped: what failed, the file at fault and the system's
// reason, for the front end to show as "path: what (reason)".
#pragma once

#include <string>

namespace zark {

struct pack_error {
  std::string what;        // empty when nothing failed
  std::string path;        // internal form; empty when no one file is at fault
  int system_reason = 0;   // the errno value the system gave; 0 for none
  std::string advice;      // what the user can do about it; may be empty

  explicit operator bool() const { return !what.empty(); }

  // "path: what (reason); advice", the path with the system's separator;
  // the parts that are missing are left out.
  std::string message() const;
};

// The one way the packer's errors are made.
pack_error pack_failure(const std::string& path, const std::string& what, int system_reason = 0,
                        const std::string& advice = std::string());

}  // namespace zark
