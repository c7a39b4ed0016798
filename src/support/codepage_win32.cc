// Code page conversions of one character through Win32: code page 932 by
// its own number, so that Shift-JIS names convert alike whatever the ANSI
// code page is; the ANSI code page only for redirected output.
#include <windows.h>

#include "support/platform.h"

namespace zark::platform {

namespace {
constexpr UINT shift_jis_code_page = 932;
}  // namespace

uint16_t cp932_char_to_utf16(uint32_t code) {
  if (code < 0x80) return static_cast<uint16_t>(code);
  char bytes[3] = {};
  if (code < 0x100) {
    bytes[0] = static_cast<char>(code);
  } else {
    bytes[0] = static_cast<char>(code >> 8);
    bytes[1] = static_cast<char>(code);
  }
  wchar_t units[2] = {};
  if (MultiByteToWideChar(shift_jis_code_page, 0, bytes, -1, units, 2) == 0 && bytes[1] != 0) {
    // Two bytes that are two characters overflow the buffer; the first unit
    // is then the first byte's own, whether or not the failed call wrote it.
    bytes[1] = 0;
    units[0] = 0;
    MultiByteToWideChar(shift_jis_code_page, 0, bytes, -1, units, 2);
  }
  return static_cast<uint16_t>(units[0]);
}

namespace {
uint32_t unit_to_code_page(UINT code_page, uint16_t unit, DWORD flags) {
  const wchar_t units[2] = {static_cast<wchar_t>(unit), 0};
  unsigned char bytes[3] = {};
  if (WideCharToMultiByte(code_page, flags, units, -1, reinterpret_cast<char*>(bytes), 3, nullptr, nullptr) == 0 &&
      flags != 0)
    WideCharToMultiByte(code_page, 0, units, -1, reinterpret_cast<char*>(bytes), 3, nullptr, nullptr);
  if (bytes[1] != 0) return bytes[0] * 256u + bytes[1];
  return bytes[0];
}
}  // namespace

uint32_t utf16_to_cp932_char(uint16_t unit) { return unit_to_code_page(shift_jis_code_page, unit, 0); }

// No best fit: a character the code page lacks is shown as its default
// character, never as a look-alike (a full-width solidus as '/'). Code
// pages that take no flags (UTF-8) have nothing to fit.
uint32_t utf16_to_output_char(uint16_t unit) { return unit_to_code_page(CP_ACP, unit, WC_NO_BEST_FIT_CHARS); }

int native_name_encoding() { return 1; }

int native_console_encoding() { return 0x100; }

}  // namespace zark::platform
