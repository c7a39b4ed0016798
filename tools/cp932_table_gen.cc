// Writes the code page 932 tables that the POSIX programs carry, so that
// they convert names without the system's iconv at run time. Run at build
// time; the tables come from this machine's glibc iconv "CP932", adjusted
// to give what Windows' MultiByteToWideChar and WideCharToMultiByte give
// for code page 932 (as measured under Wine):
//
// Bytes to a unit (the bytes are handed over NUL-terminated, as on Windows):
// - A single byte that is no character: 0x80 gives U+0080, 0xA0 U+F8F0,
//   0xFD-0xFF U+F8F1-U+F8F3 (private-use code points that Windows keeps for
//   them); iconv has no mapping for these.
// - A lead byte alone, or a lead byte with a second byte that makes no
//   character (whether or not it is a trail byte): U+30FB, the code page's
//   default character.
// - A code whose first byte is no lead byte stands for two characters; the
//   first unit is that byte's own.
// Unit to bytes:
// - A unit the code page lacks becomes '?' (0x3F), surrogate halves too.
// - Windows maps some units to a near character ("best fit": accented Latin
//   letters to their base letter, U+00AB to 0x81E1, ...); the table below
//   holds every such unit iconv has no mapping for, plus the five units
//   iconv maps by the JIS reading (U+2014, U+2016, U+203E, U+2212, U+301C)
//   where Windows gives '?'.
//
// Output, for codepage_posix.cc (see there for how it reads them):
// - cp932_single_units: the unit of each byte 0x80-0xFF, 0 for a lead byte;
// - cp932_double_units: the unit of each lead byte and trail 0x40-0xFC, 0
//   where the pair is no character;
// - cp932_encode_exceptions: the units whose code is not the first code (in
//   the order of the two tables) that decodes to them.
// Before writing, the program reads the tables back the way the run time
// does and fails unless every code and unit converts exactly as above.
//
//   cp932_table_gen OUTPUT
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <vector>

namespace {

constexpr uint16_t default_unit = 0x30FB;  // KATAKANA MIDDLE DOT
constexpr uint32_t default_char = 0x3F;    // '?'
constexpr int first_trail = 0x40;
constexpr int last_trail = 0xFC;
constexpr int trail_count = last_trail - first_trail + 1;

struct unit_mapping {
  uint16_t unit;
  uint16_t code;
};

// Units where Windows and iconv disagree, with Windows' code; sorted by unit.
constexpr unit_mapping windows_only_codes[] = {
    {0x0080, 0x0080}, {0x00A1, 0x0021}, {0x00A6, 0x007C}, {0x00A9, 0x0063}, {0x00AA, 0x0061},
    {0x00AB, 0x81E1}, {0x00AD, 0x002D}, {0x00AE, 0x0052}, {0x00AF, 0x8150}, {0x00B2, 0x0032},
    {0x00B3, 0x0033}, {0x00B5, 0x83CA}, {0x00B7, 0x8145}, {0x00B8, 0x8143}, {0x00B9, 0x0031},
    {0x00BA, 0x006F}, {0x00BB, 0x81E2}, {0x00C0, 0x0041}, {0x00C1, 0x0041}, {0x00C2, 0x0041},
    {0x00C3, 0x0041}, {0x00C4, 0x0041}, {0x00C5, 0x0041}, {0x00C6, 0x0041}, {0x00C7, 0x0043},
    {0x00C8, 0x0045}, {0x00C9, 0x0045}, {0x00CA, 0x0045}, {0x00CB, 0x0045}, {0x00CC, 0x0049},
    {0x00CD, 0x0049}, {0x00CE, 0x0049}, {0x00CF, 0x0049}, {0x00D0, 0x0044}, {0x00D1, 0x004E},
    {0x00D2, 0x004F}, {0x00D3, 0x004F}, {0x00D4, 0x004F}, {0x00D5, 0x004F}, {0x00D6, 0x004F},
    {0x00D8, 0x004F}, {0x00D9, 0x0055}, {0x00DA, 0x0055}, {0x00DB, 0x0055}, {0x00DC, 0x0055},
    {0x00DD, 0x0059}, {0x00DE, 0x0054}, {0x00DF, 0x0073}, {0x00E0, 0x0061}, {0x00E1, 0x0061},
    {0x00E2, 0x0061}, {0x00E3, 0x0061}, {0x00E4, 0x0061}, {0x00E5, 0x0061}, {0x00E6, 0x0061},
    {0x00E7, 0x0063}, {0x00E8, 0x0065}, {0x00E9, 0x0065}, {0x00EA, 0x0065}, {0x00EB, 0x0065},
    {0x00EC, 0x0069}, {0x00ED, 0x0069}, {0x00EE, 0x0069}, {0x00EF, 0x0069}, {0x00F0, 0x0064},
    {0x00F1, 0x006E}, {0x00F2, 0x006F}, {0x00F3, 0x006F}, {0x00F4, 0x006F}, {0x00F5, 0x006F},
    {0x00F6, 0x006F}, {0x00F8, 0x006F}, {0x00F9, 0x0075}, {0x00FA, 0x0075}, {0x00FB, 0x0075},
    {0x00FC, 0x0075}, {0x00FD, 0x0079}, {0x00FE, 0x0074}, {0x00FF, 0x0079}, {0x2014, 0x003F},
    {0x2016, 0x003F}, {0x203E, 0x003F}, {0x2212, 0x003F}, {0x301C, 0x003F}, {0x3094, 0x8394},
    {0xF8F0, 0x00A0}, {0xF8F1, 0x00FD}, {0xF8F2, 0x00FE}, {0xF8F3, 0x00FF},
};

bool is_lead_byte(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

int lead_index(int b) { return b <= 0x9F ? b - 0x81 : b - 0xE0 + 0x1F; }
constexpr int lead_count = 0x1F + (0xFC - 0xE0 + 1);

iconv_t decoder;
iconv_t encoder;

// Converts `in_length` bytes of one character; the number of output bytes,
// or 0 when iconv cannot convert them.
size_t convert(iconv_t cd, const char* in, size_t in_length, char* out, size_t out_size) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in_cursor = const_cast<char*>(in);
  char* out_cursor = out;
  size_t out_left = out_size;
  if (iconv(cd, &in_cursor, &in_length, &out_cursor, &out_left) == static_cast<size_t>(-1) ||
      in_length != 0)
    return 0;
  return out_size - out_left;
}

// Decodes one or two bytes of a character to exactly one unit, or fails.
bool decode(const char* bytes, size_t length, uint16_t* unit) {
  unsigned char out[8];
  if (convert(decoder, bytes, length, reinterpret_cast<char*>(out), sizeof out) != 2) return false;
  *unit = static_cast<uint16_t>(out[0] | out[1] << 8);
  return true;
}

// The conversions as Windows makes them.
uint16_t single_byte_unit(int b) {
  if (b < 0x80) return static_cast<uint16_t>(b);
  if (is_lead_byte(b)) return default_unit;
  switch (b) {
    case 0x80: return 0x0080;
    case 0xA0: return 0xF8F0;
    case 0xFD: return 0xF8F1;
    case 0xFE: return 0xF8F2;
    case 0xFF: return 0xF8F3;
  }
  const char byte = static_cast<char>(b);
  uint16_t unit;
  if (decode(&byte, 1, &unit)) return unit;
  return static_cast<uint16_t>(0xFF61 + (b - 0xA1));  // half-width katakana 0xA1-0xDF
}

// 0 when the pair is no character.
uint16_t double_byte_unit(int first, int second) {
  if (second == 0) return 0;
  const char bytes[2] = {static_cast<char>(first), static_cast<char>(second)};
  uint16_t unit;
  return decode(bytes, 2, &unit) ? unit : 0;
}

uint16_t windows_decode(uint32_t code) {
  if (code < 0x100) return single_byte_unit(static_cast<int>(code));
  const int first = static_cast<int>(code >> 8);
  if (!is_lead_byte(first)) return single_byte_unit(first);
  const uint16_t unit = double_byte_unit(first, static_cast<int>(code & 0xFF));
  return unit != 0 ? unit : default_unit;
}

uint32_t windows_encode(uint16_t unit) {
  if (unit < 0x80) return unit;
  const auto end = std::end(windows_only_codes);
  const auto found = std::lower_bound(std::begin(windows_only_codes), end, unit,
                                      [](const unit_mapping& m, uint16_t u) { return m.unit < u; });
  if (found != end && found->unit == unit) return found->code;
  if (unit >= 0xFF61 && unit <= 0xFF9F) return 0xA1 + (unit - 0xFF61);
  const char in[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  unsigned char out[8];
  switch (convert(encoder, in, 2, reinterpret_cast<char*>(out), sizeof out)) {
    case 1: return out[0];
    case 2: return out[0] * 256u + out[1];
    default: return default_char;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cp932_table_gen OUTPUT\n");
    return 2;
  }
  decoder = iconv_open("UTF-16LE", "CP932");
  encoder = iconv_open("CP932", "UTF-16LE");
  if (decoder == reinterpret_cast<iconv_t>(-1) || encoder == reinterpret_cast<iconv_t>(-1)) {
    std::fprintf(stderr, "cp932_table_gen: this system's iconv has no CP932 converter\n");
    return 1;
  }

  std::vector<uint16_t> single(0x80);
  for (int b = 0x80; b <= 0xFF; ++b) single[b - 0x80] = is_lead_byte(b) ? 0 : single_byte_unit(b);
  std::vector<uint16_t> pairs(lead_count * trail_count);
  for (int first = 0x81; first <= 0xFC; ++first) {
    if (!is_lead_byte(first)) continue;
    for (int second = 0; second <= 0xFF; ++second) {
      const uint16_t unit = double_byte_unit(first, second);
      if (second >= first_trail && second <= last_trail) {
        pairs[lead_index(first) * trail_count + second - first_trail] = unit;
      } else if (unit != 0) {
        std::fprintf(stderr, "cp932_table_gen: %02X%02X decodes outside the trail range\n", first, second);
        return 1;
      }
    }
  }

  // The reverse of the two tables, first code wins; then the units where
  // Windows' code differs from it.
  std::vector<uint16_t> reverse(0x10000);
  for (int b = 0x80; b <= 0xFF; ++b)
    if (single[b - 0x80] != 0 && reverse[single[b - 0x80]] == 0) reverse[single[b - 0x80]] = static_cast<uint16_t>(b);
  for (int first = 0x81; first <= 0xFC; ++first) {
    if (!is_lead_byte(first)) continue;
    for (int second = first_trail; second <= last_trail; ++second) {
      const uint16_t unit = pairs[lead_index(first) * trail_count + second - first_trail];
      if (unit != 0 && reverse[unit] == 0) reverse[unit] = static_cast<uint16_t>(first << 8 | second);
    }
  }
  std::vector<unit_mapping> exceptions;
  for (uint32_t unit = 0x80; unit <= 0xFFFF; ++unit) {
    const uint32_t derived = reverse[unit] != 0 ? reverse[unit] : default_char;
    const uint32_t wanted = windows_encode(static_cast<uint16_t>(unit));
    if (wanted != derived) exceptions.push_back({static_cast<uint16_t>(unit), static_cast<uint16_t>(wanted)});
  }

  // Read back as the run time reads them.
  for (uint32_t code = 0x80; code <= 0xFFFF; ++code) {
    const int first = code < 0x100 ? static_cast<int>(code) : static_cast<int>(code >> 8);
    const int second = static_cast<int>(code & 0xFF);
    uint16_t unit;
    if (code < 0x100 || !is_lead_byte(first)) {
      unit = first < 0x80 ? static_cast<uint16_t>(first) : single[first - 0x80];
    } else {
      unit = second >= first_trail && second <= last_trail
                 ? pairs[lead_index(first) * trail_count + second - first_trail] : 0;
    }
    if (unit == 0) unit = default_unit;
    if (unit != windows_decode(code)) {
      std::fprintf(stderr, "cp932_table_gen: the tables give %04X for %04X\n", unit, code);
      return 1;
    }
  }

  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "// Generated by tools/cp932_table_gen.cc from the build machine's iconv.\n");
  std::fprintf(out, "constexpr uint16_t cp932_single_units[0x80] = {");
  for (size_t i = 0; i < single.size(); ++i) std::fprintf(out, "%s0x%04X,", i % 12 ? "" : "\n", single[i]);
  std::fprintf(out, "\n};\nconstexpr uint16_t cp932_double_units[%d][%d] = {", lead_count, trail_count);
  for (int lead = 0; lead < lead_count; ++lead) {
    std::fprintf(out, "\n{");
    for (int t = 0; t < trail_count; ++t)
      std::fprintf(out, "%s0x%04X,", t % 12 ? "" : "\n", pairs[lead * trail_count + t]);
    std::fprintf(out, "\n},");
  }
  std::fprintf(out, "\n};\nconstexpr cp932_mapping cp932_encode_exceptions[] = {");
  for (size_t i = 0; i < exceptions.size(); ++i)
    std::fprintf(out, "%s{0x%04X,0x%04X},", i % 6 ? "" : "\n", exceptions[i].unit, exceptions[i].code);
  std::fprintf(out, "\n};\n");
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
