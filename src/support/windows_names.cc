#include "support/windows_names.h"

#include <cstring>

namespace zark {

namespace {

constexpr const char* device_names[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
// Devices named by a prefix and one digit 1-9.
constexpr const char* numbered_device_prefixes[] = {"COM", "LPT"};
constexpr size_t longest_device_name = 7;

// The device check on a sequence of code values (UTF-16 units or code
// points; both hold ASCII and the superscripts as themselves).
template <typename Values>
bool is_device(const Values& name) {
  // The part before the first dot, with trailing spaces dropped, as Windows
  // reads a device name out of "nul.txt" or "CON .log".
  size_t end = 0;
  while (end < name.size() && name[end] != '.') ++end;
  while (end > 0 && name[end - 1] == ' ') --end;
  if (end > longest_device_name) return false;
  char upper[longest_device_name];
  for (size_t k = 0; k < end; ++k) {
    const uint32_t c = name[k];
    if (c >= 'a' && c <= 'z')
      upper[k] = static_cast<char>(c - 'a' + 'A');
    else if (c < 0x80)
      upper[k] = static_cast<char>(c);
    else if (c == 0xB9 || c == 0xB2 || c == 0xB3)
      upper[k] = '1';  // superscript one, two, three: devices as their digits
    else
      return false;
  }
  for (const char* device : device_names)
    if (std::strlen(device) == end && std::memcmp(upper, device, end) == 0) return true;
  for (const char* prefix : numbered_device_prefixes)
    if (end == 4 && std::memcmp(upper, prefix, 3) == 0 && upper[3] >= '1' && upper[3] <= '9') return true;
  return false;
}

}  // namespace

bool is_windows_reserved_character(uint32_t c) {
  return c != 0 && c < 0x80 && std::strchr(windows_reserved_characters, static_cast<int>(c)) != nullptr;
}

bool is_windows_dropped_at_end(uint32_t c) { return c == '.' || c == ' '; }

bool is_windows_device_name(const utf16_string& component) { return is_device(component); }

bool is_windows_device_name(const std::string& component) {
  ucs4_string values;
  values.reserve(component.size());
  for (size_t i = 0; i < component.size();) {
    const utf8_char c = read_utf8(component, i, utf8_rule::strict);
    values.push_back(c.valid ? c.value : malformed_utf8_marker);
    i += c.valid ? c.length : 1;
  }
  return is_device(values);
}

}  // namespace zark
