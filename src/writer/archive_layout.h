// The byte layout of archive headers, as the writer produces them. Every
// multi-byte integer is big-endian. docs/format.md, "Archive layouts",
// draws the same tables.
//
// The header structs hold stored bytes and raw numbers, so that a test can
// build any header, odd ones included: lengths left unset are computed,
// lengths that are set are written as given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/layout.h"

namespace zark {

// Offsets of the fields patched after an entry's data is written.
constexpr uint32_t magic_original_size_offset = 3;
constexpr uint32_t magic_compressed_size_offset = 7;
constexpr uint32_t magic_crc32_offset = 11;
constexpr uint32_t signature_compressed_size_offset = 13;
constexpr uint32_t signature_original_size_offset = 17;
constexpr uint32_t signature_crc32_offset = 26;

// One record of a header's chain: type byte, body, and the 2-byte length of
// the next record. `length` (type + body + next length) is body + 3 unless
// set.
struct raw_record {
  uint8_t type = 0;
  std::string body;
  std::optional<uint16_t> length;
};

struct magic_archive_header {
  std::optional<uint16_t> header_length;
  std::string magic = archive_magic;  // 4 bytes are written
  uint8_t name_encoding = 1;
  std::vector<raw_record> records;
};

struct magic_entry_header {
  std::optional<uint16_t> header_length;
  uint8_t method = 0;
  uint32_t original_size = 0;
  uint32_t compressed_size = 0;
  uint32_t crc32 = 0;
  uint32_t write_time = 0;
  std::string name;                     // stored bytes
  std::optional<uint16_t> name_length;  // name.size() unless set
  std::vector<raw_record> records;
};

struct signature_entry_header {
  uint8_t method_letter = 'N';
  std::optional<uint16_t> header_length;
  std::string signature = maker_signature;  // 7 bytes are written
  uint32_t compressed_size = 0;
  uint32_t original_size = 0;
  uint32_t write_time = 0;
  uint32_t crc32 = 0;
  std::vector<raw_record> records;
};

// The header bytes. False when a computed length does not fit in 16 bits.
bool encode_header(const magic_archive_header& header, std::string& out);
bool encode_header(const magic_entry_header& header, std::string& out);
bool encode_header(const signature_entry_header& header, std::string& out);

// An internal path (UTF-8, backslash-separated) in a stored encoding (1, 2,
// 17, 18): each component converted, components joined by the stored
// separator (a NUL byte; a 32-bit 0 unit in encoding 2).
std::string encode_stored_path(const std::string& internal, int name_encoding);

// A text of the signature format: Shift-JIS, with or without the closing
// NUL.
std::string encode_signature_text(const std::string& internal, bool nul_terminated);

// A directory path of the signature format: Shift-JIS components joined by
// the byte 0x01, closed by a NUL.
std::string encode_signature_directory(const std::string& internal);

// The method letter of a signature-format header for a method code.
uint8_t signature_method_letter(uint8_t method);

void put_be16(std::string& out, uint16_t value);
void put_be32(std::string& out, uint32_t value);

}  // namespace zark
