// The byte layout of both archive formats, shared by the reader and the
// writer. Every multi-byte integer is big-endian; docs/format.md draws the
// full tables.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zark {

// Record chains: a record's length counts its type byte, its body and the
// 2-byte length of the next record.
constexpr uint32_t record_frame_length = 3;

// Magic format. Archive header: length 0, "ZARK" 2, a byte not interpreted
// 6, name encoding 7, two 16-bit fields not interpreted 8 and 10, first
// record length 12, records 14.
constexpr uint32_t archive_header_fixed_length = 14;
constexpr uint32_t archive_magic_offset = 2;
constexpr char archive_magic[] = "ZARK";
constexpr size_t archive_magic_length = sizeof archive_magic - 1;
constexpr uint8_t archive_record_extra_text = 14;

// Magic-format entry header: length 0, method 2, original size 3,
// compressed size 7, CRC-32 11, a byte not interpreted 15, write time 16,
// name length 20, name 22, first record length 22 + N.
constexpr uint32_t magic_entry_fixed_length = 24;  // without the name
constexpr uint8_t magic_record_directory = 0;
constexpr uint8_t magic_record_creation_time = 1;
constexpr uint8_t magic_record_access_time = 2;
constexpr uint8_t magic_record_extra_text = 14;
constexpr uint8_t magic_record_attributes = 16;
// Bodies of the fixed-size records: a byte not interpreted, then the time;
// the attribute bits.
constexpr uint32_t magic_time_body_length = 5;
constexpr uint32_t magic_attributes_body_length = 4;

// Signature-format entry header: method letter 0, header length 2, maker
// signature 5 (7 bytes), compressed size 13, original size 17, write time
// 21, CRC-32 26, first record length 31; bytes 1, 4, 12, 25 and 30 are not
// interpreted.
constexpr uint32_t signature_entry_fixed_length = 33;
constexpr uint32_t maker_signature_offset = 5;
constexpr char maker_signature[] = "TOLVANE";
constexpr size_t maker_signature_length = sizeof maker_signature - 1;
constexpr uint8_t signature_record_name = 1;
constexpr uint8_t signature_record_directory = 2;
constexpr uint8_t signature_record_extra_text = 3;
// Method letters of the signature format and the method codes they stand
// for; any other byte is the method code itself.
struct method_letter {
  char letter;
  uint8_t method;
};
constexpr method_letter method_letters[] = {{'N', 0}, {'B', 1}, {'C', 3}, {'D', 4}, {'E', 6}};

// Directory texts of the signature format separate their components with
// this byte.
constexpr char signature_separator = '\x01';

}  // namespace zark
