#include "frontend/report.h"

#include <cstdio>

#include "support/names.h"

namespace zark {

std::string display_name(const std::string& internal) { return console_safe(to_system_name(internal)); }

void report_error(error_code code, std::string text) {
  const std::string shown = display_name(text);
  if (code != ok)
    std::fprintf(stderr, "%s: %s\n", shown.c_str(), error_message(code));
  else
    std::fprintf(stderr, "%s\n", shown.c_str());
  std::fflush(stderr);
}

void report_notice(const std::string& text, const std::string& name) {
  std::fprintf(stderr, "%s%s\n", to_system_name(text).c_str(), display_name(name).c_str());
  std::fflush(stderr);
}

}  // namespace zark
