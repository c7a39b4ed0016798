/*
 * Walks the chain of optional records in an entry header and turns the record types handled here
 * into entry fields. read_record_chain frames the records and hands each to a callback, which can
 * pass it on to read_entry_record. Wide sizes and times are not written to the entry at once: they
 * gather in wide_fields, and apply_wide_fields checks them against the values already in the entry
 * before replacing those. That step and drop_link_of_directory belong after the chain, since
 * records may come in any order.
 */
#include "archive/archive_reader.h"

#include "support/byte_order.h"
#include "support/time_units.h"

namespace zark {

// A record's length counts its type byte, its body and the 16-bit length of the next record; a
// length of 0 ends the chain. Starting from `total`, the bytes in front of the first record, the
// lengths must add up to header_length exactly.
void read_record_chain(byte_reader& reader, uint16_t first_length, uint32_t total,
                       uint16_t header_length, const record_handler& handle_record) {
  // The total only grows, so once past the header length it can never match.
  if (total > header_length) throw zark_error{archive_corrupted};
  uint16_t length = first_length;
  while (length != 0) {
    // A smaller length would make body_length wrap around.
    if (length < record_frame_length) throw zark_error{archive_corrupted};
    total += length;
    if (total > header_length) throw zark_error{archive_corrupted};
    const uint8_t type = read_byte(reader);
    const int64_t body_start = reader.tell();
    const uint32_t body_length = length - record_frame_length;
    handle_record(type, body_length);
    // The handler may leave a body partly or wholly unread, as happens with ignored types; the
    // next length is still read from the right place.
    reader.seek(body_start + body_length);
    read_be16(reader, length);
  }
  if (total != header_length) throw zark_error{archive_corrupted};
}

void read_mode_record(byte_reader& reader, uint32_t body_length, archive_entry& entry) {
  // A mode record of another length is ignored, not refused, and leaves the entry as it was.
  if (body_length != mode_body_length) return;
  uint16_t mode = 0;
  read_be16(reader, mode);
  entry.permissions = mode & permission_bits;
  entry.optional_fields |= has_permissions;
}

void read_wide_record(byte_reader& reader, uint8_t type, uint32_t body_length, uint8_t allowed_kinds,
                      wide_fields& wide) {
  if (type == size_record) {
    if (body_length != size_body_length || wide.has_sizes) throw zark_error{archive_corrupted};
    uint8_t body[size_body_length];
    read_exact(reader, body, sizeof body);
    wide.original_size = load_be64(body);
    wide.compressed_size = load_be64(body + 8);
    if (wide.original_size > largest_entry_size || wide.compressed_size > largest_entry_size)
      throw zark_error{archive_corrupted};
    wide.has_sizes = true;
    return;
  }
  if (body_length != time_record_body_length) throw zark_error{archive_corrupted};
  uint8_t body[time_record_body_length];
  read_exact(reader, body, sizeof body);
  const uint8_t kind = body[0];
  // Kind 2 gives bit 4; a kind of 3 or more gives 0, which the next test refuses, so `times` is
  // indexed with 0 to 2 only. The same test refuses a second time of one kind.
  const uint8_t bit = kind < 3 ? static_cast<uint8_t>(1u << kind) : 0;
  if ((bit & allowed_kinds) == 0 || (wide.time_kinds & bit) != 0) throw zark_error{archive_corrupted};
  wide.time_kinds |= bit;
  wide.times[kind] = static_cast<int64_t>(load_be64(body + 1));
}

namespace {

// Replaces the 32-bit `field`, which must hold the nearest time it can to
// the record's.
void widen_time(const wide_fields& wide, uint8_t kind, bool present, int64_t& field) {
  if ((wide.time_kinds & (1u << kind)) == 0) return;
  // A wide time for a field the entry does not have is refused as well.
  if (!present || field != nearest_32bit_time(wide.times[kind])) throw zark_error{archive_corrupted};
  field = wide.times[kind];
}

}  // namespace

void apply_wide_fields(const wide_fields& wide, archive_entry& entry) {
  if (wide.has_sizes) {
    // With a size record, the header's own fields must hold 0 as the original size and the
    // compressed size capped at largest_field_value.
    const uint64_t compressed_field = wide.compressed_size < largest_field_value ? wide.compressed_size : largest_field_value;
    if (entry.original_size != 0 || entry.compressed_size != compressed_field)
      throw zark_error{archive_corrupted};
    if (entry.method == method_stored && wide.original_size != wide.compressed_size)
      throw zark_error{archive_corrupted};
    // Nor can a ZAR stream give more than a full block for every 3 bytes
    // (a block header and one byte): a claim beyond that is refused before
    // room is reserved for it.
    const uint64_t most_blocks = (wide.compressed_size + 2) / 3;
    // For 6 compressed bytes most_blocks is 2: an original size of two full blocks gives 1 and
    // passes, one byte more gives 2 and is refused. Size 0 is left out because the subtraction
    // would wrap.
    if (entry.method == method_zar && wide.original_size != 0 &&
        (wide.original_size - 1) / zar_most_block_output >= most_blocks)
      throw zark_error{archive_corrupted};
    entry.original_size = wide.original_size;
    entry.compressed_size = wide.compressed_size;
    entry.optional_fields |= has_size_record;
  }
  widen_time(wide, time_kind_write, true, entry.write_time);
  widen_time(wide, time_kind_creation, entry.optional_fields & has_creation_time, entry.creation_time);
  widen_time(wide, time_kind_access, entry.optional_fields & has_access_time, entry.access_time);
}

void read_entry_record(int name_encoding, byte_reader& reader, uint8_t type, uint32_t body_length,
                       uint8_t allowed_kinds, archive_entry& entry, wide_fields& wide) {
  switch (type) {
    case mode_record:
      read_mode_record(reader, body_length, entry);
      break;
    case size_record:
    case time_record:
      read_wide_record(reader, type, body_length, allowed_kinds, wide);
      break;
    case link_record:
      read_link_record(name_encoding, reader, body_length, entry);
      break;
    case group_record:
      read_group_record(reader, body_length, entry);
      break;
    default:
      break;
  }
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
