/*
 * Picks out of a PE header the fields that signing changes, from bytes the caller has already
 * read. The DOS header gives the PE header's offset; the bytes from there give the places of the
 * checksum and the security entry, and the certificate table that entry describes. Integers are
 * little-endian, unlike the archive's own. Failure is reported as 0 or false, never thrown.
 */
#include "archive/pe_header.h"

#include <cstring>

#include "support/byte_order.h"

namespace zark {

namespace {

constexpr char pe_signature[4] = {'P', 'E', '\0', '\0'};
constexpr uint32_t file_header_offset = 4;
constexpr uint32_t optional_header_size_offset = file_header_offset + 16;  // 2 bytes
constexpr uint32_t optional_header_offset = file_header_offset + 20;
// In the optional header, for both kinds.
constexpr uint32_t checksum_offset = 64;
constexpr uint16_t pe32_magic = 0x10B;
constexpr uint16_t pe32_plus_magic = 0x20B;
// The directory's entry count, and where the directory starts.
constexpr uint32_t pe32_directory_count_offset = 92;
constexpr uint32_t pe32_plus_directory_count_offset = 108;
constexpr uint32_t security_entry_index = 4;

}  // namespace

// A result of 0 can stand for "none", since offset 0 holds the MZ bytes themselves.
uint32_t pe_header_offset(const uint8_t* dos) {
  if (dos[0] != 'M' || dos[1] != 'Z') return 0;
  const uint32_t offset = load_le32(dos + pe_header_pointer_offset);
  return offset < pe_header_limit ? offset : 0;
}

bool is_pe_signature(const uint8_t* header) {
  return std::memcmp(header, pe_signature, sizeof pe_signature) == 0;
}

bool read_pe_signing_fields(const uint8_t* header, size_t length, uint32_t header_offset,
                            pe_signing_fields& fields) {
  // The length test comes first, so that the signature, the optional header's size and its magic
  // all lie within the bytes at hand.
  if (length < optional_header_offset + 2 || !is_pe_signature(header))
    return false;
  const uint32_t optional_size = load_le16(header + optional_header_size_offset);
  const uint16_t magic = load_le16(header + optional_header_offset);
  uint32_t count_offset;
  if (magic == pe32_magic)
    count_offset = pe32_directory_count_offset;
  else if (magic == pe32_plus_magic)
    count_offset = pe32_plus_directory_count_offset;
  else
    return false;
  // The 4 skips the entry count itself. With 8-byte entries this gives 92 + 4 + 32 = 128 for PE32
  // and 144 for PE32+.
  const uint32_t entry_offset = count_offset + 4 + security_entry_index * pe_security_entry_length;
  const uint32_t entry_end = entry_offset + pe_security_entry_length;
  // The entry must lie inside the optional header as its size declares it,
  // and inside the bytes at hand.
  if (optional_size < entry_end || length < optional_header_offset + entry_end) return false;
  const uint8_t* optional = header + optional_header_offset;
  // The index counts from 0, so the directory needs at least 5 entries.
  if (load_le32(optional + count_offset) <= security_entry_index) return false;
  // Adding header_offset makes these two offsets count from the start of the file, as table_offset
  // already does.
  fields.checksum_offset = header_offset + optional_header_offset + checksum_offset;
  fields.security_entry_offset = header_offset + optional_header_offset + entry_offset;
  fields.table_offset = load_le32(optional + entry_offset);
  fields.table_size = load_le32(optional + entry_offset + 4);
  return true;
}

}  // namespace zark
