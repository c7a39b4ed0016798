// Archive headers as the writer produces them, each field at its offset in
// archive/layout.h. docs/format.md, "Archive layouts", draws the same
// tables.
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
#include "archive/stored_names.h"

namespace zark {

// One record of a header's chain: type byte, body, and the 2-byte length of
// the next record. `length` (type + body + next length) is the body's
// length + record_frame_length unless set.
struct raw_record {
  uint8_t type = 0;
  std::string body;
  std::optional<uint16_t> length;
};

struct magic_archive_header {
  std::optional<uint16_t> header_length;
  std::string magic = archive_magic;  // archive_magic_length bytes are written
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
  std::string signature = maker_signature;  // maker_signature_length bytes are written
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

// The method letter of a signature-format header for a method code.
uint8_t signature_method_letter(uint8_t method);

}  // namespace zark
