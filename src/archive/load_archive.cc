#include "archive/archive_reader.h"
#include "archive/locator.h"
#include "support/byte_order.h"
#include "support/names.h"

namespace zark {

namespace {

bool is_known_encoding(int encoding) {
  return encoding == utf8 || encoding == ucs4_be || encoding == shift_jis || encoding == euc_jp;
}

// A run or licence record; a run record that is wrong in itself is kept
// as its problem, so that the files still extract and the run is refused.
void read_install_record(archive_handle& archive, byte_reader& reader, uint8_t type, uint32_t body_length) {
  std::string body(body_length, '\0');
  read_exact(reader, body.data(), body_length);
  install_records& install = archive.install;
  if (type == archive_record_run) {
    install.has_run = true;
    install.run_problem = decode_run_record(body, archive.name_encoding, install.run);
  } else {
    install.has_licence = true;
    install.licence = decode_licence_record(body, archive.name_encoding);
  }
}

void read_archive_header(archive_handle& archive, byte_reader& reader) {
  uint8_t fixed[archive_header_fixed_length];
  read_exact(reader, fixed, sizeof fixed);
  const uint16_t header_length = load_be16(fixed + archive_header_length_offset);
  archive.name_encoding = fixed[archive_name_encoding_offset];
  const uint16_t first_length = load_be16(fixed + archive_first_record_offset);
  if (!is_known_encoding(archive.name_encoding)) throw zark_error{not_supported};
  read_record_chain(reader, first_length, archive_header_fixed_length, header_length,
                    [&](uint8_t type, uint32_t body_length) {
                      if (type == archive_record_extra_text)
                        read_encoded_text(archive.name_encoding, body_length, reader, archive.extra_text);
                      else if (type == archive_record_run || type == archive_record_licence)
                        read_install_record(archive, reader, type, body_length);
                    });
}

// Appends the entry just read and moves past its data. A seek past the end
// of the entry area simply ends the walk; an entry whose sizes came from a
// size record must lie within the area, since no reader that does not know
// the record can find the entries behind it.
// A header block adds the entries it holds in its place.
void add_entry(archive_handle& archive, byte_reader& reader, archive_entry& entry, int64_t area_end) {
  if ((entry.optional_fields & has_size_record) &&
      (reader.tell() > area_end || entry.compressed_size > static_cast<uint64_t>(area_end - reader.tell())))
    throw zark_error{archive_corrupted};
  if (entry.method == method_headers) {
    const int64_t data_end = reader.tell() + static_cast<int64_t>(entry.compressed_size);
    read_header_block(archive, reader, entry);
    reader.seek(data_end);
    return;
  }
  link_solid_entry(archive.entries, entry);
  archive.entries.push_back(entry);
  ++archive.entry_count;
  reader.seek(reader.tell() + static_cast<int64_t>(entry.compressed_size));
}

}  // namespace

bool load_archive(archive_handle& archive) {
  file_status status;
  archive.file.commit_stat(&status);
  byte_reader reader(archive.file);

  const archive_location location = locate_archive(reader, status.size);
  archive.archive_start = location.archive_start;
  archive.format = location.format;
  const bool appended = archive.archive_start != 0;
  const bool intact =
      appended ? check_executable_crc(reader, archive.archive_start, location.is_signed ? &location.signing : nullptr)
               : true;
  const int64_t area_end = location.entries_end;

  archive_entry entry;
  reader.seek(archive.archive_start);
  if (archive.format == signature_format) {
    archive.name_encoding = signature_name_encoding;
    // The locator has just seen the first entry's signature: read it before
    // the first test.
    do {
      read_signature_entry(reader, entry);
      add_entry(archive, reader, entry, area_end);
    } while (reader.tell() < area_end);
  } else {
    read_archive_header(archive, reader);
    while (reader.tell() < area_end) {
      read_magic_entry(archive.name_encoding, reader, entry);
      add_entry(archive, reader, entry, area_end);
    }
  }
  finish_solid_groups(archive.entries);
  return intact;
}

}  // namespace zark
