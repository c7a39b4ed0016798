/*
 * Reads one entry header of the signature format into an archive_entry. The fixed part comes first
 * and gives the sizes, the write time and the length of the first record; read_record_chain then
 * feeds the records to a lambda that handles the format's own text records and leaves the others
 * to read_entry_record. Checks that depend on several records wait until the chain has ended.
 */
#include "archive/archive_reader.h"
#include "support/byte_order.h"
#include "support/names.h"

namespace zark {

namespace {

uint8_t method_of_letter(uint8_t letter) {
  for (const method_letter& m : method_letters)
    if (static_cast<uint8_t>(m.letter) == letter) return m.method;
  return letter;  // refused later by the entry operations
}

}  // namespace

// Returns true when the text is not closed by a NUL in its last byte, which marks a directory in a
// name record. With length 4, "abc" and a NUL gives false, "abcd" gives true, and "ab", NUL, "x"
// is cut to "ab" and gives true, or is refused when `strict`.
bool read_signature_text(uint32_t length, byte_reader& reader, std::string& bytes, bool strict) {
  if (length == 0) throw zark_error{archive_corrupted};
  bytes.assign(length, '\0');
  read_exact(reader, bytes.data(), length);
  const size_t end = bytes.find('\0');
  const bool exactly_terminated = end == length - 1;
  if (strict && !exactly_terminated) throw zark_error{archive_corrupted};
  if (end != std::string::npos) bytes.resize(end);
  return !exactly_terminated;
}

void read_signature_entry(byte_reader& reader, archive_entry& entry) {
  // Clears what an earlier entry may have left, since absent records set nothing.
  entry = archive_entry{};
  entry.header_offset = reader.tell();
  uint8_t fixed[signature_entry_fixed_length];
  read_exact(reader, fixed, sizeof fixed);
  entry.method = method_of_letter(fixed[signature_method_offset]);
  entry.header_length = load_be16(fixed + signature_header_length_offset);
  entry.compressed_size = load_be32(fixed + signature_compressed_size_offset);
  entry.original_size = load_be32(fixed + signature_original_size_offset);
  // The cast keeps the sign: stored 0xFFFFFFFF becomes -1, not 4294967295.
  entry.write_time = static_cast<int32_t>(load_be32(fixed + signature_write_time_offset));
  entry.crc32 = load_be32(fixed + signature_crc32_offset);
  const uint16_t first_length = load_be16(fixed + signature_first_record_offset);

  std::string bytes;
  wide_fields wide;
  read_record_chain(reader, first_length, signature_entry_fixed_length, entry.header_length,
                    [&](uint8_t type, uint32_t body_length) {
                      switch (type) {
                        case signature_record_name:
                          entry.is_directory = read_signature_text(body_length, reader, bytes, false);
                          entry.name = decode_signature_text(bytes);
                          break;
                        case signature_record_directory:
                          read_signature_text(body_length, reader, bytes, true);
                          entry.directory = decode_signature_directory(bytes);
                          break;
                        case signature_record_extra_text:
                          read_signature_text(body_length, reader, bytes, true);
                          entry.extra_text = decode_signature_text(bytes);
                          break;
                        default:
                          // The format has no creation or access time.
                          read_entry_record(signature_name_encoding, reader, type, body_length,
                                            1u << time_kind_write, entry, wide);
                          break;
                      }
                    });
  apply_wide_fields(wide, entry);
  // Also catches a chain without a name record.
  if (entry.name.empty()) throw zark_error{archive_corrupted};
  // Only now is is_directory settled, as a link record may precede the name.
  drop_link_of_directory(entry);
}

}  // namespace zark
