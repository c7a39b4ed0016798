// Writes archives of both layouts and self-extracting files: the other side
// of the archive reader, used by the packer and by tests.
//
// An archive is written front to back into a byte_sink: archive_writer
// writes the archive header and the entries; sfx_writer writes the
// executable part in front of it and the trailer behind it. Entry data
// streams from a data_source through an entry_encoder; the entry header is
// written first and its sizes and CRC-32 are patched in afterwards.
//
// After any failure the output is incomplete and must be thrown away.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "archive/layout.h"
#include "codec/entry_encoder.h"
#include "support/names.h"
#include "writer/archive_layout.h"
#include "writer/writer_io.h"

namespace zark {

// What a write of the archive or self-extracting file came to.
enum class write_status {
  ok,
  too_large,      // a header or the entry's data does not fit the format's fields
  bad_request,    // no name, a sink already written to, a prefix block shorter than its minimum
  source_failed,  // the data source could not be read (the source keeps the reason)
  sink_failed,    // the output could not be written
};

// What an entry header says besides sizes, CRC and method. Strings are in
// the internal form.
struct entry_info {
  std::string name;       // file name, or a directory's last component
  std::string directory;  // backslash-separated; empty at the top level
  // Seconds since 1970 UTC; a time that the 32-bit fields cannot hold gets
  // a time record as well.
  int64_t write_time = 0;
  // Magic format only: the signature format has no such fields.
  std::optional<int64_t> creation_time;
  std::optional<int64_t> access_time;
  std::optional<uint32_t> attributes;
  // Both formats: the POSIX permission bits (0777 at most), in a mode record.
  std::optional<uint32_t> permissions;
  // Both formats: the entry is a symbolic link to this relative path, in
  // a link record.
  std::optional<std::string> link_target;
  std::string extra_text;  // written when not empty
  // Written verbatim after the records above, e.g. types the reader skips.
  std::vector<raw_record> extra_records;
};

// The header of an entry as the writer lays it out, with sizes and CRC
// given. Tests alter fields of the result and write it with write_raw.
magic_entry_header build_magic_header(const entry_info& info, bool is_directory, int name_encoding,
                                      uint8_t method);
signature_entry_header build_signature_header(const entry_info& info, bool is_directory, uint8_t method);

// An entry's header as built once from its entry_info, in the archive's
// format: the packer checks it before any byte is written and the writer
// writes it as it is, adding only what the data decides (the method, a size
// record, padding, a group record).
using entry_header = std::variant<magic_entry_header, signature_entry_header>;
entry_header build_entry_header(const entry_info& info, bool is_directory, uint8_t format, int name_encoding);

// The group record of an entry whose bytes lie at `offset` in its group's
// decoded bytes; without an offset, the empty record that places the entry
// right behind the one before it.
raw_record group_record_of(uint64_t offset);
raw_record group_record_of();

class archive_writer {
 public:
  // `format` is magic_format or signature_format. The magic format stores
  // names in `name_encoding` (1, 2, 17 or 18); the signature format always
  // in Shift-JIS.
  archive_writer(byte_sink& out, uint8_t format, int name_encoding = utf8);

  // Magic format: writes the archive header, with `extra_text` as its text
  // record when not empty, then `records` (the installer's run and licence
  // records). The signature format has no archive header.
  write_status begin(const std::string& extra_text = std::string(),
                     const std::vector<raw_record>& records = std::vector<raw_record>());

  write_status add_directory(const entry_info& info);
  // The same, and add_file and add_link below, for a header built before
  // (build_entry_header) in this writer's format and name encoding.
  write_status add_directory(const entry_header& header);

  // Streams `source` through `encoder` as the entry's data. An entry whose
  // original size or largest possible compressed size does not fit 32
  // bits, by the source's expected size, gets a size record; any other is
  // refused with too_large when its data passes 32 bits.
  write_status add_file(const entry_info& info, data_source& source, entry_encoder& encoder);
  write_status add_file(const entry_header& header, data_source& source, entry_encoder& encoder);

  // A symbolic link to `info.link_target`: an empty stored file with a
  // link record.
  write_status add_link(const entry_info& info);
  write_status add_link(const entry_header& header);

  // A stored entry holding `data`.
  write_status add_file(const entry_info& info, const std::string& data);
  // The entries of a solid group (method_lzma): the first with the group's
  // whole stream as its data, each later one with an empty group record
  // (its bytes lie right behind those of the one before it). `sizes` and
  // `crcs` are the entries' original sizes and CRC-32s.
  write_status add_group(const std::vector<entry_info>& infos, const std::vector<uint32_t>& sizes,
                         const std::vector<uint32_t>& crcs, const std::string& stream);
  // The same with headers built before.
  write_status add_group(const std::vector<const entry_header*>& headers, const std::vector<uint32_t>& sizes,
                         const std::vector<uint32_t>& crcs, const std::string& stream);

  // Any bytes: a hand-made header, entry data, garbage.
  write_status write_raw(const std::string& bytes);

  // From now on the headers of entries without stored data (folders,
  // links, empty files, the later entries of a group) are gathered into
  // header blocks (method_headers) compressed at `level` (0..9), each
  // written before the next entry with data; finish writes the last.
  void pack_headers(int level);
  // Writes what is held back; call after the last entry.
  write_status finish();

 private:
  // A field of an entry header that the data decides: its offset in the
  // header and its value.
  struct size_field {
    uint32_t offset;
    uint32_t value;
  };
  struct size_fields {
    size_field fields[3];
  };
  size_fields fields_of(uint64_t original_size, uint64_t compressed_size, uint32_t crc, bool sized) const;
  // Writes the header of an entry without stored data, with its original
  // size and CRC-32, into the header block being gathered or straight out.
  write_status write_dataless(const entry_header& header, uint8_t method, const raw_record* group,
                              uint32_t original_size, uint32_t crc);
  // Writes the gathered headers as a header block; as they are when the
  // block would not pay or cannot be made.
  write_status flush_headers();
  // Writes `header` with `method`. `align_data` puts the byte behind the
  // header on a multiple of stored_data_alignment in the sink, with a
  // padding record. With `size_body_at`, the header's first record is a
  // size record, whose body is written as zeros and whose offset in the
  // sink is returned there. With `group`, that record is the header's last.
  write_status write_header(const entry_header& header, uint8_t method, bool align_data = false,
                            int64_t* size_body_at = nullptr, const raw_record* group = nullptr);
  entry_header header_of(const entry_info& info, bool is_directory) const;
  // The bytes of `header` with `method` (and what write_header adds), with
  // the offset of its first record in them; false when it does not fit.
  bool lay_out(const entry_header& header, uint8_t method, int64_t align_at, bool sized, const raw_record* group,
               std::string& bytes, int64_t* first_record) const;
  // Writes the sizes and CRC-32 of the entry whose header is at `offset`;
  // with `size_body_at` not negative, into its size record too.
  write_status patch_sizes(int64_t offset, uint64_t original_size, uint64_t compressed_size, uint32_t crc,
                           int64_t size_body_at);

  byte_sink& out_;
  uint8_t format_;
  int name_encoding_;
  int header_level_ = -1;  // -1: headers are written as they come
  std::string held_headers_;
};

// How the trailer finds the archive in a self-extracting file.
enum class trailer_kind {
  plain,                      // trailer = archive start, big-endian
  prefix_block_big_endian,    // trailer = prefix block offset T; archive at T + L + 3
  prefix_block_little_endian  // the same with trailer and L little-endian
};

struct sfx_options {
  trailer_kind trailer = trailer_kind::plain;
  // L of a prefix block: its length field, L - prefix_block_bias bytes of
  // zeros and the stored CRC-32 fill the L + prefix_block_bias bytes before
  // the archive. At least prefix_block_bias.
  uint16_t prefix_length = prefix_block_bias;
};

// Writes the part of a self-extracting file around the archive: the
// executable part and its stored CRC-32 (big-endian, over every byte in
// front of it) before it; the trailer after it. The sink must be empty.
class sfx_writer {
 public:
  explicit sfx_writer(byte_sink& out, const sfx_options& options = sfx_options());

  // Copies the stub, writes the prefix block if any and the stored CRC.
  // bad_request when the sink is not empty or the prefix length is below
  // its minimum; too_large when the archive would start beyond 32-bit
  // offsets.
  write_status write_executable_part(data_source& stub);

  // Where the archive begins; valid after write_executable_part.
  int64_t archive_start() const { return archive_start_; }

  // Writes the trailer; call after the archive.
  write_status finish();

 private:
  write_status write_counted(const std::string& bytes);

  byte_sink& out_;
  sfx_options options_;
  uint32_t crc_ = 0;
  int64_t prefix_offset_ = 0;
  int64_t archive_start_ = 0;
};

}  // namespace zark
