// The byte layout of both archive formats and of the self-extracting file,
// shared by the reader and the writer: every field's offset from the start
// of its header, every width, code and separator. Every multi-byte integer
// is big-endian (support/byte_order.h); docs/format.md draws the full
// tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/names.h"

namespace zark {

// Sizes and offsets are 32-bit fields; header lengths 16-bit ones.
constexpr uint64_t largest_field_value = 0xFFFFFFFFu;
constexpr uint32_t largest_header_length = 0xFFFF;

// Archive layouts (archive_handle::format).
constexpr uint8_t magic_format = 0;      // an archive header with "ZARK" at offset 2
constexpr uint8_t signature_format = 1;  // entries only, "TOLVANE" at offset 5 of each

// What each layout can hold. The signature layout stores every name and
// link target in Shift-JIS, and has no archive header: no name encoding of
// its own, no installer records. Only the magic layout's entries carry the
// access and creation times and the attributes.
constexpr name_encoding signature_name_encoding = shift_jis;
constexpr bool layout_chooses_encoding(uint8_t format) { return format == magic_format; }
constexpr int layout_name_encoding(uint8_t format, int magic_encoding) {
  return layout_chooses_encoding(format) ? magic_encoding : signature_name_encoding;
}
constexpr bool layout_holds_times_and_attributes(uint8_t format) { return format == magic_format; }
constexpr bool layout_holds_archive_records(uint8_t format) { return format == magic_format; }

// Bits of an entry's optional fields (archive_entry::optional_fields):
// which of the optional times, the attributes and the permission bits it
// carries.
constexpr uint16_t has_access_time = 0x0001;
constexpr uint16_t has_creation_time = 0x0002;
constexpr uint16_t has_attributes = 0x0004;
constexpr uint16_t has_permissions = 0x0008;
constexpr uint16_t has_link_target = 0x0010;
constexpr uint16_t has_size_record = 0x0020;  // its sizes came from a size record

// Record chains: each record is its type byte, its body and the 2-byte
// length of the next record (0 ends the chain); a record's length counts
// all three. The first record's length closes the fixed part of a header.
constexpr uint32_t record_length_size = 2;
constexpr uint32_t record_frame_length = 1 + record_length_size;

// Magic-format archive header.
constexpr uint32_t archive_header_length_offset = 0;  // 2 bytes
constexpr uint32_t archive_magic_offset = 2;          // "ZARK"
// 6: a byte not interpreted
constexpr uint32_t archive_name_encoding_offset = 7;  // 1 byte
// 8 and 10: two 16-bit fields not interpreted
constexpr uint32_t archive_first_record_offset = 12;
constexpr uint32_t archive_header_fixed_length = archive_first_record_offset + record_length_size;
constexpr char archive_magic[] = "ZARK";
constexpr size_t archive_magic_length = sizeof archive_magic - 1;
constexpr uint8_t archive_record_extra_text = 14;
// The installer's records of the archive header (archive/install_records.h):
// the program to run after an extraction, and the licence to accept first.
constexpr uint8_t archive_record_run = 0x53;
constexpr uint8_t archive_record_licence = 0x54;
// The run record: a flags byte, then the program's path and each word, each
// as a 2-byte length and that many stored bytes.
constexpr uint32_t run_flags_length = 1;
constexpr uint8_t run_flag_temporary_folder = 0x01;
constexpr uint32_t run_item_length_size = 2;
// Bounds of the run record's body and of its words, for writer and reader.
constexpr uint32_t max_run_body_length = 8192;
constexpr size_t max_run_words = 256;

// Magic-format entry header. The name (N bytes) follows the fixed fields;
// the first record length follows the name.
constexpr uint32_t magic_header_length_offset = 0;    // 2 bytes
constexpr uint32_t magic_method_offset = 2;           // 1 byte
constexpr uint32_t magic_original_size_offset = 3;    // 4 bytes
constexpr uint32_t magic_compressed_size_offset = 7;  // 4 bytes
constexpr uint32_t magic_crc32_offset = 11;           // 4 bytes
// 15: a byte not interpreted
constexpr uint32_t magic_write_time_offset = 16;      // 4 bytes
constexpr uint32_t magic_name_length_offset = 20;     // 2 bytes
constexpr uint32_t magic_name_offset = 22;            // N bytes
// The fixed part without the name.
constexpr uint32_t magic_entry_fixed_length = magic_name_offset + record_length_size;
constexpr uint8_t magic_record_directory = 0;
constexpr uint8_t magic_record_creation_time = 1;
constexpr uint8_t magic_record_access_time = 2;
constexpr uint8_t magic_record_extra_text = 14;
constexpr uint8_t magic_record_attributes = 16;
// Bodies of the fixed-size records: a byte not interpreted, then the time;
// the attribute bits.
constexpr uint32_t magic_time_offset = 1;
constexpr uint32_t magic_time_body_length = magic_time_offset + 4;
constexpr uint32_t magic_attributes_body_length = 4;

// The attribute record holds Windows attribute bits, which the file
// services take as they are.
constexpr uint32_t attribute_read_only = 0x01;
constexpr uint32_t attribute_archive = 0x20;

// The mode record, in the entry headers of both formats: a 2-byte body
// whose low 9 bits are the POSIX permission bits (read, write, execute for
// owner, group and others); the bits above are written 0 and not read. A
// mode record of another length is skipped like a type not known.
constexpr uint8_t mode_record = 0x50;
constexpr uint32_t mode_body_length = 2;
constexpr uint32_t permission_bits = 0777;

// The size record, in the entry headers of both formats, for an entry whose
// original or compressed size does not fit the 32-bit fields: a 16-byte
// body, the original size then the compressed size, each 8 bytes and below
// 2^63. Such an entry's original-size field holds 0 and its compressed-size
// field the compressed size, or all ones when that does not fit: a reader
// that does not know the record meets output past the original size at its
// first byte and fails the entry.
constexpr uint8_t size_record = 0x51;
constexpr uint32_t size_body_length = 16;
constexpr uint64_t largest_entry_size = (uint64_t{1} << 63) - 1;
// The most output one ZAR block gives.
constexpr uint64_t zar_most_block_output = 32768;

// The time record, in the entry headers of both formats, for a time that
// the 32-bit field (or the creation or access record) cannot hold, which
// then holds the nearest time it can: a byte naming the time (0 the write
// time; magic format only: 1 the creation time, 2 the access time, as the
// record types), then 8 bytes of signed seconds since 1970 UTC.
constexpr uint8_t time_record = 0x52;
constexpr uint32_t time_record_body_length = 9;
constexpr uint8_t time_kind_write = 0;
constexpr uint8_t time_kind_creation = 1;
constexpr uint8_t time_kind_access = 2;
// The link record, in the entry headers of both formats: the entry is a
// symbolic link and the body is its target, a relative path stored as
// names are (in the signature format in Shift-JIS with NUL separators).
// The entry itself is an empty stored file (sizes and CRC-32 0, method 0):
// a reader that does not know the record makes an empty file.
constexpr uint8_t link_record = 0x55;
// The group record, in the entry headers of both formats: the entry's data
// continues the stream of the method_lzma entries before it (its group).
// Its body is the 8-byte offset of the entry's first byte in the group's
// decoded stream, or empty: the offset is then where the entry before it
// ends, the only place it may be. The entry's compressed size is 0.
constexpr uint8_t group_record = 0x56;
constexpr uint32_t group_body_length = 8;
// A group's stream starts with its filter byte and the LZMA2 dictionary
// byte; the LZMA2 chunks follow up to their end marker.
constexpr uint32_t lzma_stream_header_size = 2;
constexpr uint8_t lzma_filter_none = 0;
constexpr uint8_t lzma_filter_x86 = 1;

// Signature-format entry header.
constexpr uint32_t signature_method_offset = 0;           // 1 byte: a method letter
// 1: a byte not interpreted
constexpr uint32_t signature_header_length_offset = 2;    // 2 bytes
// 4: a byte not interpreted
constexpr uint32_t maker_signature_offset = 5;            // "TOLVANE"
// 12: a byte not interpreted
constexpr uint32_t signature_compressed_size_offset = 13;  // 4 bytes
constexpr uint32_t signature_original_size_offset = 17;    // 4 bytes
constexpr uint32_t signature_write_time_offset = 21;       // 4 bytes
// 25: a byte not interpreted
constexpr uint32_t signature_crc32_offset = 26;            // 4 bytes
// 30: a byte not interpreted
constexpr uint32_t signature_first_record_offset = 31;
constexpr uint32_t signature_entry_fixed_length = signature_first_record_offset + record_length_size;
constexpr char maker_signature[] = "TOLVANE";
constexpr size_t maker_signature_length = sizeof maker_signature - 1;
constexpr uint8_t signature_record_name = 1;
constexpr uint8_t signature_record_directory = 2;
constexpr uint8_t signature_record_extra_text = 3;
// A record of zero bytes that the packer adds to either format's entry
// header to move the entry's data to an aligned offset; readers skip it
// as they skip any type they do not know.
constexpr uint8_t padding_record = 0xFF;
// The packer puts the data of stored entries of at least
// aligned_stored_size bytes on a multiple of stored_data_alignment from the
// start of the file, with a padding record: the extractor can then have the
// system copy such data into the extracted file whole pages at a time.
constexpr int64_t stored_data_alignment = 4096;
constexpr uint32_t aligned_stored_size = 2u << 20;

// Method codes, and the letters of the signature format that stand for
// them; any other letter byte is the method code itself.
constexpr uint8_t method_stored = 0;
constexpr uint8_t method_zar = 6;
// LZMA2 in solid groups: see "Solid groups" in docs/format.md. The
// signature format writes it as its own code, the letter 'L'.
constexpr uint8_t method_lzma = 0x4C;
// A header block: the entry's data is a stream of the same form as a
// group's, decoding to the headers of the entries that stand in its place
// in the catalogue, each without stored data. See "Header blocks" in
// docs/format.md. The letter 'H' in the signature format.
constexpr uint8_t method_headers = 0x48;
// A header block's decoded size is at most header_block_largest bytes, and
// at most header_block_ratio times its stored size plus header_block_slack:
// the catalogue a reader builds stays in proportion to the bytes it read.
constexpr uint64_t header_block_largest = 16u << 20;
constexpr uint64_t header_block_ratio = 64;
constexpr uint64_t header_block_slack = 4096;
// The name of a header block's own entry, which no reader extracts.
constexpr char header_block_name[] = "headers";
struct method_letter {
  char letter;
  uint8_t method;
};
constexpr method_letter method_letters[] = {{'N', method_stored}, {'B', 1}, {'C', 3}, {'D', 4}, {'E', method_zar}};

// Stored paths separate their components with a NUL byte (a 32-bit 0 unit
// in encoding 2); directory texts of the signature format with 0x01.
constexpr char stored_separator = '\0';
constexpr uint32_t ucs4_unit_size = 4;  // the width of a character in encoding 2
constexpr char signature_separator = '\x01';

// The self-extracting file: the executable part, its CRC-32 (the stored
// CRC), the archive, and the trailer, which holds the archive's offset.
constexpr uint32_t stored_crc_length = 4;
constexpr uint32_t trailer_length = 4;
// A trailer may point at a prefix block instead: its length L (2 bytes),
// L - 3 bytes not read, the stored CRC at L - 1, the archive at L + 3; L is
// at least 3.
constexpr uint32_t prefix_length_size = 2;
constexpr uint16_t prefix_block_bias = 3;

}  // namespace zark
