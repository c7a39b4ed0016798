#include "frontend/report.h"

#include <cstdarg>
#include <cstdio>

#include "support/names.h"
#include "support/platform.h"

namespace zark {

namespace {

void write_stream(std::FILE* stream, int fd, const std::string& text) {
  if (text.empty()) return;
  if (platform::is_console(fd)) {
    std::fflush(stream);  // what stdio holds comes first
    const utf16_string units = utf8_to_utf16(text);
    platform::write_console(fd, units.data(), units.size());
    return;
  }
  const std::string bytes = to_console_bytes(text);
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

}  // namespace

std::string display_name(const std::string& internal) { return console_safe(internal); }

void print_output(const std::string& text) { write_stream(stdout, 1, text); }

void print_error(const std::string& text) { write_stream(stderr, 2, text); }

std::string format_text(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length < 0) return std::string();
  if (static_cast<size_t>(length) < sizeof buffer) return std::string(buffer, static_cast<size_t>(length));
  std::string text(static_cast<size_t>(length) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(&text[0], text.size(), format, args);
  va_end(args);
  text.resize(static_cast<size_t>(length));
  return text;
}

std::string pad_name(const std::string& name, size_t width) {
  const size_t shown = to_console_bytes(name).size();
  return shown >= width ? name : std::string(width - shown, ' ') + name;
}

void report_error(error_code code, std::string text) {
  const std::string shown = display_name(text);
  if (code != ok)
    print_error(shown + ": " + error_message(code) + "\n");
  else
    print_error(shown + "\n");
  std::fflush(stderr);
}

void report_notice(const std::string& text, const std::string& name) {
  print_error(text + display_name(name) + "\n");
  std::fflush(stderr);
}

}  // namespace zark
