/*
 * Runs the shared table of names through the Windows name rules. The device check takes each name
 * whole, in UTF-8 and in UTF-16; the character rules take it byte by byte.
 */
#include "support/windows_names.h"

#include <gtest/gtest.h>

#include <string>

#include "support/utf8.h"
#include "windows_name_cases.h"

namespace zark {
namespace {

TEST(windows_names, device_names_read_alike_as_utf8_and_utf16) {
  for (const auto& c : windows_name_cases) {
    EXPECT_EQ(is_windows_device_name(std::string(c.name)), c.device) << c.name;
    EXPECT_EQ(is_windows_device_name(utf8_to_utf16(c.name)), c.device) << c.name;
  }
}

TEST(windows_names, reserved_characters_and_dropped_ends) {
  for (const auto& c : windows_name_cases) {
    const std::string name = c.name;
    bool reserved = false;
    for (const char ch : name) reserved = reserved || is_windows_reserved_character(static_cast<unsigned char>(ch));
    EXPECT_EQ(reserved, c.reserved) << c.name;
    // The cast keeps a byte such as 0xC2 from going negative where char is signed; back() needs
    // every name nonempty.
    EXPECT_EQ(is_windows_dropped_at_end(static_cast<unsigned char>(name.back())), c.dropped_end) << c.name;
  }
  EXPECT_FALSE(is_windows_reserved_character(0));
  EXPECT_FALSE(is_windows_reserved_character(0x3A + 0x100));  // no wider value is its low byte
}

}  // namespace
}  // namespace zark
