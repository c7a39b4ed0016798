// Solid groups in the catalogue: the group record and the links that tie
// each entry of a group to the group's stream.
#include "archive/archive_reader.h"
#include <iterator>

#include "support/byte_order.h"

namespace zark {

void read_group_record(byte_reader& reader, uint32_t body_length, archive_entry& entry) {
  // The record says where the entry's data lies: read wrongly, every byte
  // of the entry would be taken from elsewhere.
  entry.continues_group = true;
  if (body_length == 0) {
    entry.group_offset_implied = true;
    return;
  }
  if (body_length != group_body_length) throw zark_error{archive_corrupted};
  uint8_t body[group_body_length];
  read_exact(reader, body, sizeof body);
  entry.continues_group = true;
  entry.group_offset = load_be64(body);
}

void link_solid_entry(std::deque<archive_entry>& entries, archive_entry& entry) {
  if (entry.method != method_lzma) {
    if (entry.continues_group) throw zark_error{archive_corrupted};
    return;
  }
  if (entry.is_directory) throw zark_error{archive_corrupted};
  if (!entry.continues_group) {
    entry.group_offset = 0;
    entry.group_data = entry.header_offset + entry.header_length;
    entry.group_stored_size = entry.compressed_size;
    entry.group_size = entry.original_size;
    return;
  }
  // A continuation follows the entry it continues, at the offset where that
  // one ended, and has no stored data of its own.
  if (entries.empty() || entry.compressed_size != 0) throw zark_error{archive_corrupted};
  const archive_entry& before = entries.back();
  if (entry.group_offset_implied) entry.group_offset = before.group_offset + before.original_size;
  if (before.method != method_lzma || before.is_directory ||
      entry.group_offset != before.group_offset + before.original_size)
    throw zark_error{archive_corrupted};
  entry.group_data = before.group_data;
  entry.group_stored_size = before.group_stored_size;
  entry.group_size = entry.group_offset + entry.original_size;
}

void finish_solid_groups(std::deque<archive_entry>& entries) {
  // From the last entry back: each group's last entry holds its size.
  uint64_t size = 0;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->method != method_lzma) continue;
    // The entry after it (std::prev on a reverse iterator) does not continue
    // its group.
    const bool last_of_group = it == entries.rbegin() || !std::prev(it)->continues_group ||
                               std::prev(it)->method != method_lzma;
    if (last_of_group) size = it->group_size;
    it->group_size = size;
  }
}

}  // namespace zark
