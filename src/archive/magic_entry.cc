#include <algorithm>

#include "archive/archive_reader.h"
#include "support/names.h"
#include "support/paths.h"

namespace zark {

namespace {

constexpr char internal_separator = '\\';

int32_t read_time_body(byte_reader& reader, uint32_t body_length) {
  if (body_length != magic_time_body_length) throw zark_error{archive_corrupted};
  read_byte(reader);
  uint32_t time = 0;
  read_be32(reader, time);
  return static_cast<int32_t>(time);
}

}  // namespace

std::string decode_stored_text(std::string bytes, int name_encoding) {
  if (name_encoding == ucs4_be) {
    ucs4_string units(bytes.size() / 4);
    for (size_t i = 0; i < units.size(); ++i) {
      const auto* b = reinterpret_cast<const uint8_t*>(bytes.data()) + 4 * i;
      const uint32_t unit = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
      units[i] = unit == 0 ? static_cast<uint32_t>(internal_separator) : unit;
    }
    return ucs4_to_utf8(units);
  }
  // The separator is replaced before the character conversion.
  std::replace(bytes.begin(), bytes.end(), '\0', internal_separator);
  return decode_stored_name(bytes, name_encoding);
}

void read_encoded_text(int name_encoding, uint32_t length, byte_reader& reader, std::string& text) {
  text.clear();
  if (length == 0) return;
  if (name_encoding == ucs4_be && length % 4 != 0) throw zark_error{archive_corrupted};
  std::string bytes(length, '\0');
  read_exact(reader, bytes.data(), length);
  text = decode_stored_text(std::move(bytes), name_encoding);
}

void read_magic_entry(int name_encoding, byte_reader& reader, archive_entry& entry) {
  entry = archive_entry{};
  entry.header_offset = reader.tell();
  uint32_t write_time = 0;
  uint16_t name_length = 0;
  read_be16(reader, entry.header_length);
  entry.method = read_byte(reader);
  read_be32(reader, entry.original_size);
  read_be32(reader, entry.compressed_size);
  read_be32(reader, entry.crc32);
  read_byte(reader);
  read_be32(reader, write_time);
  read_be16(reader, name_length);
  entry.write_time = static_cast<int32_t>(write_time);

  // A name that cannot fit the header length is refused before it is read.
  const uint32_t fixed_length = magic_entry_fixed_length + name_length;
  if (fixed_length > entry.header_length) throw zark_error{archive_corrupted};
  read_encoded_text(name_encoding, name_length, reader, entry.name);

  uint16_t first_length = 0;
  read_be16(reader, first_length);
  read_record_chain(reader, first_length, fixed_length, entry.header_length,
                    [&](uint8_t type, uint32_t body_length) {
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
                          if (body_length != magic_attributes_body_length) throw zark_error{archive_corrupted};
                          read_be32(reader, entry.attributes);
                          entry.optional_fields |= has_attributes;
                          break;
                        default:
                          break;
                      }
                    });

  // No name of its own: a directory, whose whole path is the directory text.
  entry.is_directory = entry.name.empty();
  if (entry.is_directory) {
    entry.name = path_file_name(entry.directory);
    entry.directory = path_directory(entry.directory);
  }
  if (entry.name.empty()) throw zark_error{archive_corrupted};
}

}  // namespace zark
