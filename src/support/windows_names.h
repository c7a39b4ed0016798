// The names Windows cannot create, in one table: the packer refuses to
// store them and the extractor to create them. Pure rules on the text of
// one path component; no system service.
#pragma once

#include <cstdint>
#include <string>

#include "support/utf8.h"

namespace zark {

// The characters besides the controls (below U+0020) that Windows refuses
// in a name.
constexpr char windows_reserved_characters[] = "<>:\"|?*";

// Whether `c` is one of windows_reserved_characters.
bool is_windows_reserved_character(uint32_t c);

// Whether Windows drops `c` at the end of a name: a dot or a space.
bool is_windows_dropped_at_end(uint32_t c);

// Whether Windows takes the component for a device whatever its extension:
// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-COM9 and LPT1-LPT9 (the
// superscripts ¹²³ count as digits there), in any case and with trailing
// spaces before the dot. As UTF-16 units, or as UTF-8 whose malformed bytes
// count as characters that are no part of a device name.
bool is_windows_device_name(const utf16_string& component);
bool is_windows_device_name(const std::string& component);

}  // namespace zark
