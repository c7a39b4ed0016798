/*
 * Decodes one entry header of the magic format: the fixed fields, then the name, then the record
 * chain, whose records fill in the optional parts of the same entry. Values from size and time
 * records gather in a separate wide_fields and reach the entry only when the chain has ended. The
 * caller takes the reader's position afterwards as the start of the entry's data. The text reader
 * here also serves the archive header's extra text.
 */
#include <algorithm>

#include "archive/archive_reader.h"
#include "support/byte_order.h"
#include "support/names.h"
#include "support/paths.h"

namespace zark {

namespace {

// The time is the last 4 of the 5 body bytes. The cast keeps its sign, so FF FF FF FF becomes -1.
int32_t read_time_body(byte_reader& reader, uint32_t body_length) {
  if (body_length != magic_time_body_length) throw zark_error{archive_corrupted};
  uint8_t body[magic_time_body_length];
  read_exact(reader, body, sizeof body);
  return static_cast<int32_t>(load_be32(body + magic_time_offset));
}

// Reads one record of a magic-format entry header into `entry` (`wide`
// for the size and time records).
void read_magic_record(int name_encoding, byte_reader& reader, uint8_t type, uint32_t body_length,
                       archive_entry& entry, wide_fields& wide) {
  // The write, creation and access times.
  constexpr uint8_t every_time_kind = 1u << time_kind_write | 1u << time_kind_creation | 1u << time_kind_access;
  switch (type) {
    case magic_record_directory:
      read_encoded_text(name_encoding, body_length, reader, entry.directory);
      break;
    case magic_record_creation_time:
      entry.creation_time = read_time_body(reader, body_length);
      entry.optional_fields |= has_creation_time;
      break;
    case magic_record_access_time:
      entry.access_time = read_time_body(reader, body_length);
      entry.optional_fields |= has_access_time;
      break;
    case magic_record_extra_text:
      read_encoded_text(name_encoding, body_length, reader, entry.extra_text);
      break;
    case magic_record_attributes:
      // read_be32 takes 4 bytes whatever body_length says, so the length is checked first.
      if (body_length != magic_attributes_body_length) throw zark_error{archive_corrupted};
      read_be32(reader, entry.attributes);
      entry.optional_fields |= has_attributes;
      break;
    default:
      // The mask is 1 + 2 + 4 = 7, so a time record may name any of the three times here.
      read_entry_record(name_encoding, reader, type, body_length, every_time_kind, entry, wide);
      break;
  }
}

}  // namespace

void read_encoded_text(int name_encoding, uint32_t length, byte_reader& reader, std::string& text) {
  text.clear();
  if (length == 0) return;
  // Characters are 4 bytes wide in this encoding: a length of 8 holds two, a length of 6 fails.
  if (name_encoding == ucs4_be && length % ucs4_unit_size != 0) throw zark_error{archive_corrupted};
  std::string bytes(length, '\0');
  read_exact(reader, bytes.data(), length);
  text = decode_stored_text(std::move(bytes), name_encoding);
}

void read_magic_entry(int name_encoding, byte_reader& reader, archive_entry& entry) {
  // The caller reuses one entry for its whole walk, so values and optional_fields bits of the
  // previous header must go first.
  entry = archive_entry{};
  entry.header_offset = reader.tell();
  uint8_t fixed[magic_name_offset];
  read_exact(reader, fixed, sizeof fixed);
  entry.header_length = load_be16(fixed + magic_header_length_offset);
  entry.method = fixed[magic_method_offset];
  entry.original_size = load_be32(fixed + magic_original_size_offset);
  entry.compressed_size = load_be32(fixed + magic_compressed_size_offset);
  entry.crc32 = load_be32(fixed + magic_crc32_offset);
  entry.write_time = static_cast<int32_t>(load_be32(fixed + magic_write_time_offset));
  const uint16_t name_length = load_be16(fixed + magic_name_length_offset);

  // A name that cannot fit the header length is refused before it is read.
  const uint32_t fixed_length = magic_entry_fixed_length + name_length;
  // The fixed part is 22 bytes of fields and 2 of record length, so a 30-byte header has room for
  // a name of at most 6 bytes.
  if (fixed_length > entry.header_length) throw zark_error{archive_corrupted};
  read_encoded_text(name_encoding, name_length, reader, entry.name);

  uint16_t first_length = 0;
  read_be16(reader, first_length);
  wide_fields wide;
  read_record_chain(reader, first_length, fixed_length, entry.header_length,
                    [&](uint8_t type, uint32_t body_length) {
                      read_magic_record(name_encoding, reader, type, body_length, entry, wide);
                    });
  // Done after the chain, because a creation or access record that follows a time record would
  // otherwise overwrite the wide value with its 32-bit one.
  apply_wide_fields(wide, entry);

  // No name of its own: a directory, whose whole path is the directory text.
  entry.is_directory = entry.name.empty();
  if (entry.is_directory) {
    // The name is taken first, since the next line overwrites the full path that both come from.
    entry.name = path_file_name(entry.directory);
    entry.directory = path_directory(entry.directory);
  }
  if (entry.name.empty()) throw zark_error{archive_corrupted};
  drop_link_of_directory(entry);
}

}  // namespace zark
