#include "frontend/report.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "support/console.h"
#include "support/names.h"

namespace zark {

namespace {

void write_stream(std::FILE* stream, int fd, const std::string& text) {
  if (text.empty()) return;
  if (is_console(fd)) {
    std::fflush(stream);  // what stdio holds comes first
    const utf16_string units = utf8_to_utf16(text);
    write_console(fd, units.data(), units.size());
    return;
  }
  const std::string bytes = to_console_bytes(text);
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

}  // namespace

std::string display_name(const std::string& internal, int fd) {
  return console_safe(internal, is_console(fd), current_name_encodings().console);
}

void print_output(const std::string& text) { write_stream(stdout, 1, text); }

void print_error(const std::string& text) { write_stream(stderr, 2, text); }

namespace {

// The digits of one integer conversion (d i u x X) of `longs` length
// modifiers ('l' one, 'll', 'j' and 'z' two), taken from `args`; its sign
// in `negative`.
std::string integer_field(char conversion, int longs, va_list* args, bool& negative) {
  uint64_t value;
  if (conversion == 'd' || conversion == 'i') {
    const int64_t number = longs >= 2   ? va_arg(*args, long long)
                           : longs == 1 ? va_arg(*args, long)
                                        : va_arg(*args, int);
    negative = number < 0;
    value = negative ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
  } else {
    value = longs >= 2   ? va_arg(*args, unsigned long long)
            : longs == 1 ? va_arg(*args, unsigned long)
                         : va_arg(*args, unsigned);
  }
  const unsigned base = (conversion == 'x' || conversion == 'X') ? 16 : 10;
  const char* digits = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string field;
  do {
    field.insert(field.begin(), digits[value % base]);
    value /= base;
  } while (value != 0);
  return field;
}

// Appends `field` (with a '-' before it when `negative`) padded to `width`:
// on the right when `left`, else on the left with `fill`, zeros after the
// sign.
void append_padded(std::string& text, const std::string& field, bool negative, bool left, char fill, size_t width) {
  const size_t length = field.size() + (negative ? 1 : 0);
  const size_t pad = width > length ? width - length : 0;
  if (left) {
    if (negative) text += '-';
    text += field;
    text.append(pad, ' ');
  } else if (fill == '0') {
    if (negative) text += '-';
    text.append(pad, '0');
    text += field;
  } else {
    text.append(pad, ' ');
    if (negative) text += '-';
    text += field;
  }
}

}  // namespace

// The conversions the programs use, formatted here rather than by the C
// run time: the same text on every system, and on Windows no copy of
// MinGW's printf in the stub. Flags '-' and '0', a field width, the
// length modifiers h, l, ll, j, z, and d i u x X c s %.
std::string format_text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      text += *p;
      continue;
    }
    ++p;
    bool left = false;
    char fill = ' ';
    for (;; ++p) {
      if (*p == '-')
        left = true;
      else if (*p == '0')
        fill = '0';
      else
        break;
    }
    size_t width = 0;
    if (*p == '*') {  // the width as an argument
      const int given = va_arg(args, int);
      width = given > 0 ? static_cast<size_t>(given) : 0;
      ++p;
    }
    for (; *p >= '0' && *p <= '9'; ++p) width = width * 10 + static_cast<size_t>(*p - '0');
    int longs = 0;
    for (; *p == 'h' || *p == 'l' || *p == 'j' || *p == 'z'; ++p) longs += *p == 'h' ? 0 : *p == 'l' ? 1 : 2;
    std::string field;
    bool negative = false;
    if (*p == 'd' || *p == 'i' || *p == 'u' || *p == 'x' || *p == 'X') {
      field = integer_field(*p, longs, &args, negative);
    } else if (*p == 'c' || *p == 's') {
      if (*p == 'c') {
        field = static_cast<char>(va_arg(args, int));
      } else {
        const char* string = va_arg(args, const char*);
        field = string != nullptr ? string : "(null)";
      }
      fill = ' ';
    } else {  // '%', or a conversion this formatter does not know: shown as written
      if (*p != '%') text += '%';
      if (*p == '\0') break;
      text += *p;
      continue;
    }
    append_padded(text, field, negative, left, fill, width);
  }
  va_end(args);
  return text;
}

std::string pad_name(const std::string& name, size_t width) {
  const size_t shown = to_console_bytes(name).size();
  return shown >= width ? name : std::string(width - shown, ' ') + name;
}

void report_error(error_code code, std::string text) {
  const std::string shown = display_name(text, 2);
  if (code != ok)
    print_error(shown + ": " + error_message(code) + "\n");
  else
    print_error(shown + "\n");
  std::fflush(stderr);
}

void report_notice(const std::string& text, const std::string& name) {
  print_error(text + display_name(name, 2) + "\n");
  std::fflush(stderr);
}

}  // namespace zark
