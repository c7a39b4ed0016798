#include "archive/archive_reader.h"

namespace zark {

void read_record_chain(byte_reader& reader, uint16_t first_length, uint32_t total,
                       uint16_t header_length, const record_handler& handle_record) {
  // The total only grows, so once past the header length it can never match.
  if (total > header_length) throw zark_error{archive_corrupted};
  uint16_t length = first_length;
  while (length != 0) {
    if (length < record_frame_length) throw zark_error{archive_corrupted};
    total += length;
    if (total > header_length) throw zark_error{archive_corrupted};
    const uint8_t type = read_byte(reader);
    const int64_t body_start = reader.tell();
    const uint32_t body_length = length - record_frame_length;
    handle_record(type, body_length);
    reader.seek(body_start + body_length);
    read_be16(reader, length);
  }
  if (total != header_length) throw zark_error{archive_corrupted};
}

void read_mode_record(byte_reader& reader, uint32_t body_length, archive_entry& entry) {
  if (body_length != mode_body_length) return;
  uint16_t mode = 0;
  read_be16(reader, mode);
  entry.permissions = mode & permission_bits;
  entry.optional_fields |= has_permissions;
}

void drop_link_of_directory(archive_entry& entry) {
  if (!entry.is_directory) return;
  entry.optional_fields &= static_cast<uint16_t>(~has_link_target);
  entry.link_target.clear();
}

void read_link_record(int name_encoding, byte_reader& reader, uint32_t body_length, archive_entry& entry) {
  read_encoded_text(name_encoding, body_length, reader, entry.link_target);
  entry.optional_fields |= has_link_target;
}

}  // namespace zark
