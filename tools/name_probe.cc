// Prints the results of a fixed set of name conversions, one per line in
// hex, with Shift-JIS as the system encoding. Run on each system and
// compare the outputs: they must be identical. With the argument --tables
// it also prints both character steps for every code and unit.
#include <cstdio>
#include <cstring>
#include <string>

#include "support/names.h"

namespace {

using namespace zark;

// An empty string prints as -, so a conversion that yields nothing still shows a result after the
// arrow.
std::string hex(const std::string& bytes) {
  std::string out;
  // A space, two digits and the terminating NUL fill this exactly.
  char item[4];
  // Unsigned, since a negative char would be widened with its sign and 0xEF would become FFFFFFEF.
  for (unsigned char b : bytes) {
    std::snprintf(item, sizeof item, "%s%02X", out.empty() ? "" : " ", b);
    out += item;
  }
  return out.empty() ? "-" : out;
}

std::string hex(const utf16_string& units) {
  std::string out;
  // Room for a space, four digits and the NUL. Surrogates print as separate units, so U+1F600
  // reads D83D DE00.
  char item[6];
  for (char16_t u : units) {
    std::snprintf(item, sizeof item, "%s%04X", out.empty() ? "" : " ", static_cast<unsigned>(u));
    out += item;
  }
  return out.empty() ? "-" : out;
}

std::string hex(const ucs4_string& values) {
  std::string out;
  char item[10];
  for (uint32_t v : values) {
    std::snprintf(item, sizeof item, "%s%08X", out.empty() ? "" : " ", static_cast<unsigned>(v));
    out += item;
  }
  return out.empty() ? "-" : out;
}

// Takes ints because values from 0x80 up would be a narrowing error in a list of signed char. A
// 0x00 is kept as an ordinary byte.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

utf16_string units(std::initializer_list<int> values) {
  utf16_string out;
  for (int v : values) out += static_cast<char16_t>(v);
  return out;
}

// The types of in and out pick the hex overloads, so an item has 2, 4 or 8 digits according to its
// form.
template <typename In, typename Out>
void show(const char* step, const In& in, const Out& out) {
  std::printf("%s %s -> %s\n", step, hex(in).c_str(), hex(out).c_str());
}

void print_examples() {
  // Among valid text stand a lead byte followed by a letter, a byte UTF-8 does not use, a sequence
  // cut short and continuation bytes with no lead.
  for (const std::string& in :
       {bytes({0xEF, 0xBB, 0xBF, 0x41}), bytes({0xC3, 0x41}), bytes({0xFF}), bytes({0xE3, 0x81}),
        bytes({0x85, 0x81}), bytes({0xF0, 0x9F, 0x98, 0x80}), bytes({0xC3, 0xA9, 0xE2, 0x82, 0xAC})})
    show("utf8_to_utf16", in, utf8_to_utf16(in));

  for (const utf16_string& in : {units({0xD83D, 0xDE00}), units({0xDC00, 0x41}), units({0x41, 0xD800})})
    show("utf16_to_utf8", in, utf16_to_utf8(in));

  // The largest values of the old five-byte and six-byte UTF-8 forms, then one past them.
  for (const ucs4_string& in : {ucs4_string{0x3FFFFFF}, ucs4_string{0x7FFFFFFF}, ucs4_string{0x80000000}})
    show("ucs4_to_utf8", in, ucs4_to_utf8(in));

  // 95 5C is one character whose second byte equals a backslash; 81 20 and the 81 at the end of 41
  // 81 are lead bytes without a proper trail byte.
  for (const std::string& in :
       {bytes({0x82, 0xA0}), bytes({0x81, 0x20}), bytes({0x41, 0x81}), bytes({0xB1, 0xDF}),
        bytes({0x95, 0x5C}), bytes({0x80, 0xA0, 0xFD, 0xFE, 0xFF}), bytes({0x85, 0x40, 0x81, 0x7F}),
        bytes({0xF0, 0x40, 0x87, 0x90, 0xFA, 0x40})})
    show("shift_jis_to_utf16", in, shift_jis_to_utf16(in));

  // U+2252 and U+2170 have more than one code in code page 932, so this line shows which is
  // chosen.
  for (const utf16_string& in :
       {units({0xD83D, 0xDE00}), units({0x3042, 0x8868, 0xFF71}), units({0xE9, 0x20AC, 0xA5, 0x2014}),
        units({0x2252, 0x2170, 0xF8F0, 0x80})})
    show("utf16_to_shift_jis", in, utf16_to_shift_jis(in));

  for (const std::string& in :
       {bytes({0xA4, 0xA2}), bytes({0x8E, 0xB1}), bytes({0x8F, 0xB0, 0xA1}), bytes({0xB0, 0xA1}),
        bytes({0x41, 0xA4}), bytes({0x61, 0x5C, 0x62}), bytes({0xA4, 0x00, 0x8E, 0x41})})
    show("euc_jp_to_utf16", in, euc_jp_to_utf16(in));

  for (const utf16_string& in : {units({0x3042, 0x8868, 0xFF71}), units({0xE9, 0x20AC, 0x9ED1})})
    show("utf16_to_euc_jp", in, utf16_to_euc_jp(in));

  // The steps above name their encoding; to_system_name and from_system_name depend on the
  // system's, so this must come before them. The console encoding is passed on as it was.
  const name_context names({shift_jis, current_name_encodings().console});
  const std::string internal_kana = bytes({0xE3, 0x81, 0x82, 0xE8, 0xA1, 0xA8, 0xEF, 0xBD, 0xB1});
  for (const std::string& in : {std::string("dir\\File.txt"), "dir\\" + internal_kana + "\\x"})
    show("to_system_name", in, to_system_name(in));
  // The second input holds 5C twice in a row: the first ends the character 95 5C, the second is a
  // real backslash.
  for (const std::string& in : {std::string("dir\\File.txt"), bytes({0x82, 0xA0, 0x95, 0x5C, 0x5C, 0xB1})})
    show("from_system_name", in, from_system_name(in));
  show("decode_stored_name_18", bytes({0xA4, 0xA2, 0xC9, 0xBD}),
       decode_stored_name(bytes({0xA4, 0xA2, 0xC9, 0xBD}), euc_jp));
}

void print_tables() {
  // The counter is wider than 16 bits, as a 16-bit one would wrap to 0 after 0xFFFF and the loop
  // would not end.
  for (uint32_t code = 0x80; code <= 0xFFFF; ++code)
    std::printf("system_char_to_utf16 %04X %04X\n", code, system_char_to_utf16(code));
  for (uint32_t unit = 0; unit <= 0xFFFF; ++unit)
    std::printf("utf16_to_system_char %04X %04X\n", unit,
                static_cast<unsigned>(utf16_to_system_char(static_cast<uint16_t>(unit))));
}

}  // namespace

// The exit status is 0 whatever the conversions gave; differences show only when outputs are
// compared.
int main(int argc, char** argv) {
  print_examples();
  if (argc > 1 && std::strcmp(argv[1], "--tables") == 0) print_tables();
  return 0;
}
