// Code page conversions of one character through Win32, with the ANSI code
// page.
#include <windows.h>

#include "support/platform.h"

namespace zark::platform {

uint16_t ansi_char_to_utf16(uint32_t code) {
  if (code < 0x80) return static_cast<uint16_t>(code);
  char bytes[3] = {};
  if (code < 0x100) {
    bytes[0] = static_cast<char>(code);
  } else {
    bytes[0] = static_cast<char>(code >> 8);
    bytes[1] = static_cast<char>(code);
  }
  wchar_t units[2] = {};
  if (MultiByteToWideChar(CP_ACP, 0, bytes, -1, units, 2) == 0 && bytes[1] != 0) {
    // Two bytes that are two characters overflow the buffer; the first unit
    // is then the first byte's own, whether or not the failed call wrote it.
    bytes[1] = 0;
    units[0] = 0;
    MultiByteToWideChar(CP_ACP, 0, bytes, -1, units, 2);
  }
  return static_cast<uint16_t>(units[0]);
}

uint32_t utf16_to_ansi_char(uint16_t unit) {
  const wchar_t units[2] = {static_cast<wchar_t>(unit), 0};
  unsigned char bytes[3] = {};
  WideCharToMultiByte(CP_ACP, 0, units, -1, reinterpret_cast<char*>(bytes), 3, nullptr, nullptr);
  if (bytes[1] != 0) return bytes[0] * 256u + bytes[1];
  return bytes[0];
}

int native_name_encoding() { return 17; }

}  // namespace zark::platform
