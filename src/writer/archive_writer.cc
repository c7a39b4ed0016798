/*
 * Turns entry descriptions into headers and writes them with their data, front to back, into a
 * byte sink. The build functions make a header of either layout from an entry_info; lay_out adds
 * what the data decides to a copy, and encode_aligned makes the bytes. An entry with data is
 * written as header, then data, then patch_sizes fills in the fields at the header's offset;
 * entries without data go through write_dataless. sfx_writer wraps an archive:
 * write_executable_part runs first, then the archive is written, then finish, which uses the
 * offsets kept from the first call.
 */
#include "writer/archive_writer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "archive/pe_header.h"
#include "support/byte_order.h"
#include "support/crc32.h"
#include "support/names.h"
#include "support/paths.h"
#include "support/time_units.h"

namespace zark {

namespace {

constexpr uint32_t stub_chunk = 65536;

// A time outside the 32-bit range is replaced by the nearest one here; the time record that
// add_time_record makes for it keeps the exact value.
std::string time_body(int64_t time) {
  uint8_t body[magic_time_body_length] = {};
  store_be32(body + magic_time_offset, static_cast<uint32_t>(nearest_32bit_time(time)));
  return std::string(reinterpret_cast<const char*>(body), sizeof body);
}

// A time record for a time of `kind` that the 32-bit field cannot hold.
void add_time_record(uint8_t kind, int64_t time, std::vector<raw_record>& records) {
  if (fits_32bit_time(time)) return;
  uint8_t body[time_record_body_length];
  body[0] = kind;
  store_be64(body + 1, static_cast<uint64_t>(time));
  records.push_back({time_record, std::string(reinterpret_cast<const char*>(body), sizeof body), {}});
}

// The mode record of `info`, when it has permission bits.
void add_mode_record(const entry_info& info, std::vector<raw_record>& records) {
  if (!info.permissions) return;
  std::string body;
  // Bits outside the mask are dropped, such as the file type in a full POSIX mode: with a mask of
  // 0777, octal 100644 is stored as 0644.
  append_be16(body, static_cast<uint16_t>(*info.permissions & permission_bits));
  records.push_back({mode_record, body, {}});
}

// The link record of `info`, when it is a link; its target is encoded as
// names are.
void add_link_record(const entry_info& info, int name_encoding, std::vector<raw_record>& records) {
  if (info.link_target) records.push_back({link_record, encode_stored_path(*info.link_target, name_encoding), {}});
}

}  // namespace

// Sizes and CRC-32 stay 0 here, as they are not known before the data is. The header length stays
// unset too, so that encode_header computes it after lay_out and encode_aligned have added their
// records; a length fixed here would not count them.
magic_entry_header build_magic_header(const entry_info& info, bool is_directory, int name_encoding,
                                      uint8_t method) {
  magic_entry_header header;
  header.method = method;
  header.write_time = static_cast<uint32_t>(nearest_32bit_time(info.write_time));
  // A directory has no name of its own: its whole path is the directory
  // record.
  if (is_directory) {
    header.records.push_back(
        {magic_record_directory, encode_stored_path(join_path(info.directory, info.name), name_encoding), {}});
  } else {
    header.name = encode_stored_path(info.name, name_encoding);
    if (!info.directory.empty())
      header.records.push_back({magic_record_directory, encode_stored_path(info.directory, name_encoding), {}});
  }
  if (info.creation_time)
    header.records.push_back({magic_record_creation_time, time_body(*info.creation_time), {}});
  if (info.access_time) header.records.push_back({magic_record_access_time, time_body(*info.access_time), {}});
  if (info.attributes) {
    std::string body;
    append_be32(body, *info.attributes);
    header.records.push_back({magic_record_attributes, body, {}});
  }
  add_mode_record(info, header.records);
  add_time_record(time_kind_write, info.write_time, header.records);
  if (info.creation_time) add_time_record(time_kind_creation, *info.creation_time, header.records);
  if (info.access_time) add_time_record(time_kind_access, *info.access_time, header.records);
  add_link_record(info, name_encoding, header.records);
  if (!info.extra_text.empty())
    header.records.push_back({magic_record_extra_text, encode_stored_path(info.extra_text, name_encoding), {}});
  header.records.insert(header.records.end(), info.extra_records.begin(), info.extra_records.end());
  return header;
}

// The fixed part of this layout holds no name, so the name is a record like the directory.
// Creation time, access time and attributes in `info` are not carried over, and a link target uses
// this format's own name encoding.
signature_entry_header build_signature_header(const entry_info& info, bool is_directory, uint8_t method) {
  signature_entry_header header;
  header.method_letter = signature_method_letter(method);
  header.write_time = static_cast<uint32_t>(nearest_32bit_time(info.write_time));
  // A name without its closing NUL marks a directory.
  header.records.push_back({signature_record_name, encode_signature_text(info.name, !is_directory), {}});
  if (!info.directory.empty())
    header.records.push_back({signature_record_directory, encode_signature_directory(info.directory), {}});
  if (!info.extra_text.empty())
    header.records.push_back({signature_record_extra_text, encode_signature_text(info.extra_text, true), {}});
  add_mode_record(info, header.records);
  add_time_record(time_kind_write, info.write_time, header.records);
  add_link_record(info, signature_name_encoding, header.records);
  header.records.insert(header.records.end(), info.extra_records.begin(), info.extra_records.end());
  return header;
}

archive_writer::archive_writer(byte_sink& out, uint8_t format, int name_encoding)
    : out_(out), format_(format), name_encoding_(layout_name_encoding(format, name_encoding)) {}

write_status archive_writer::begin(const std::string& extra_text, const std::vector<raw_record>& records) {
  // A format without archive records refuses `records` but does not look at `extra_text`; with no
  // records the call succeeds and writes nothing.
  if (!layout_holds_archive_records(format_)) return records.empty() ? write_status::ok : write_status::bad_request;
  magic_archive_header header;
  header.name_encoding = static_cast<uint8_t>(name_encoding_);
  if (!extra_text.empty())
    header.records.push_back({archive_record_extra_text, encode_stored_path(extra_text, name_encoding_), {}});
  header.records.insert(header.records.end(), records.begin(), records.end());
  std::string bytes;
  // The whole header is encoded before the sink is touched, so too_large leaves nothing of it
  // written.
  if (!encode_header(header, bytes)) return write_status::too_large;
  return write_raw(bytes);
}

namespace {

// The header bytes of `header`, with a padding record added when `align_at`
// is not negative so that the bytes end on a multiple of
// stored_data_alignment once written at `align_at`. Without the padding when
// it would not fit the header's 16-bit length.
template <typename Header>
bool encode_aligned(Header header, int64_t align_at, bool size_record_first, std::string& bytes) {
  // The size record goes to the front so that its place depends on just the fixed part and the
  // name. lay_out counts on this when it reports the first record's offset.
  if (size_record_first)
    header.records.insert(header.records.begin(), {size_record, std::string(size_body_length, '\0'), {}});
  if (!encode_header(header, bytes)) return false;
  if (align_at < 0) return true;
  const int64_t end = align_at + static_cast<int64_t>(bytes.size());
  // The outer remainder turns a full alignment into 0. The padding must also hold its own record
  // frame of 3 bytes: with an alignment of 16, say, an end at 205 needs 3 bytes, a record with no
  // body, while an end at 206 needs 2, too few, and gets 18.
  uint32_t pad = static_cast<uint32_t>((stored_data_alignment - end % stored_data_alignment) % stored_data_alignment);
  if (pad == 0) return true;
  if (pad < record_frame_length) pad += stored_data_alignment;
  header.records.push_back({padding_record, std::string(pad - record_frame_length, '\0'), {}});
  std::string padded;
  // A header that fits without the padding but not with it keeps its unpadded bytes, and the
  // result is still true: the alignment is given up, not the entry.
  if (encode_header(header, padded)) bytes.swap(padded);
  return true;
}

}  // namespace

entry_header build_entry_header(const entry_info& info, bool is_directory, uint8_t format, int name_encoding) {
  // method_stored just fills the field for now: lay_out puts in the method in use when the header
  // is written.
  if (format == signature_format) return build_signature_header(info, is_directory, method_stored);
  return build_magic_header(info, is_directory, name_encoding, method_stored);
}

entry_header archive_writer::header_of(const entry_info& info, bool is_directory) const {
  return build_entry_header(info, is_directory, format_, name_encoding_);
}

bool archive_writer::lay_out(const entry_header& header, uint8_t method, int64_t align_at, bool sized,
                             const raw_record* group, std::string& bytes, int64_t* first_record) const {
  // The first record follows the fixed part: the name and the first
  // record's length in the magic format.
  if (const auto* signature = std::get_if<signature_entry_header>(&header)) {
    // The additions go into a copy, so the caller's header stays as built. The group record is
    // appended before encode_aligned runs, so a padding record comes after it.
    signature_entry_header written = *signature;
    written.method_letter = signature_method_letter(method);
    if (group) written.records.push_back(*group);
    if (first_record) *first_record = signature_entry_fixed_length;
    return encode_aligned(std::move(written), align_at, sized, bytes);
  }
  magic_entry_header written = std::get<magic_entry_header>(header);
  written.method = method;
  if (group) written.records.push_back(*group);
  if (first_record) *first_record = magic_entry_fixed_length + static_cast<int64_t>(written.name.size());
  return encode_aligned(std::move(written), align_at, sized, bytes);
}

write_status archive_writer::write_header(const entry_header& header, uint8_t method, bool align_data,
                                          int64_t* size_body_at, const raw_record* group) {
  // Flushing must come before the offset is read: headers written by the flush move the end of the
  // sink, and both the padding and the place of the size record are worked out from that offset.
  if (const write_status status = flush_headers(); status != write_status::ok) return status;
  const int64_t header_offset = out_.size();
  const bool sized = size_body_at != nullptr;
  std::string bytes;
  int64_t first_record = 0;
  if (!lay_out(header, method, align_data ? header_offset : -1, sized, group, bytes, &first_record))
    return write_status::too_large;
  // The 1 skips the record's type byte. A header at 100 whose first record starts 40 bytes in has
  // its size body at 141.
  if (sized) *size_body_at = header_offset + first_record + 1;
  return write_raw(bytes);
}

write_status archive_writer::add_directory(const entry_info& info) {
  if (info.name.empty()) return write_status::bad_request;
  return add_directory(header_of(info, true));
}

write_status archive_writer::add_directory(const entry_header& header) {
  return write_dataless(header, method_stored, nullptr, 0, 0);
}

write_status archive_writer::add_file(const entry_info& info, data_source& source, entry_encoder& encoder) {
  if (info.name.empty()) return write_status::bad_request;
  return add_file(header_of(info, false), source, encoder);
}

write_status archive_writer::add_file(const entry_header& header, data_source& source, entry_encoder& encoder) {
  // A size of zero or below counts as 0: such a source gets no size record, and its data is held
  // to the 32-bit limit.
  const uint64_t expected = source.expected_size() > 0 ? static_cast<uint64_t>(source.expected_size()) : 0;
  const bool align = encoder.method() == method_stored && expected >= aligned_stored_size;
  // The most the encoder can make of the expected bytes: every chunk may
  // grow by the encoder's room beyond its input.
  const uint64_t chunks = (expected + encoder.chunk_size() - 1) / encoder.chunk_size();
  // The division above rounds up, as the last chunk may be short. With chunks of 1000 bytes and an
  // output capacity of 1010, 2500 expected bytes make 3 chunks and at most 2530 encoded bytes.
  const uint64_t most_encoded = expected + chunks * (encoder.output_capacity() - encoder.chunk_size());
  const bool wide = expected > largest_field_value || most_encoded > largest_field_value;
  // This is settled before the header is written, as a size record cannot be added to it
  // afterwards. A source that yields more than it announced can therefore fail against this limit
  // in the loop below.
  const uint64_t size_limit = wide ? largest_entry_size : largest_field_value;
  std::vector<uint8_t> input(encoder.chunk_size());
  // The first chunk is read before anything is written, so a source that fails at once leaves the
  // sink as it was, and an empty one is noticed in time. The loop below starts with this chunk
  // instead of reading again.
  int64_t got = read_full(source, input.data(), encoder.chunk_size());
  if (got < 0) return write_status::source_failed;
  // An empty file has no stored data, whatever its method.
  if (got == 0 && header_level_ >= 0) return write_dataless(header, encoder.method(), nullptr, 0, 0);
  // Headers held back go first, so that this header's offset is known.
  if (const write_status status = flush_headers(); status != write_status::ok) return status;
  const int64_t header_offset = out_.size();
  int64_t size_body_at = -1;
  if (const write_status status = write_header(header, encoder.method(), align, wide ? &size_body_at : nullptr);
      status != write_status::ok)
    return status;

  std::vector<uint8_t> output(encoder.output_capacity());
  uint32_t crc;
  crc32_init(crc);
  uint64_t original_size = 0;
  uint64_t compressed_size = 0;
  for (bool first = true;; first = false) {
    if (!first) got = read_full(source, input.data(), encoder.chunk_size());
    if (got < 0) return write_status::source_failed;
    if (got == 0) break;
    const uint32_t size = static_cast<uint32_t>(got);
    original_size += size;
    if (original_size > size_limit) return write_status::too_large;
    // The CRC-32 covers the original bytes, not the encoded ones; it is inverted once, when it is
    // handed to patch_sizes.
    crc32_update(crc, input.data(), size);
    const uint32_t encoded = encoder.encode(input.data(), size, output.data());
    compressed_size += encoded;
    if (compressed_size > size_limit) return write_status::too_large;
    if (!out_.write(output.data(), encoded)) return write_status::sink_failed;
    // A short chunk is taken as the end of the source. Data that fills its last chunk exactly
    // takes one more read, which returns 0.
    if (size < encoder.chunk_size()) break;
  }
  return patch_sizes(header_offset, original_size, compressed_size, ~crc, size_body_at);
}

write_status archive_writer::add_link(const entry_info& info) {
  if (info.name.empty() || !info.link_target || info.link_target->empty()) return write_status::bad_request;
  return add_link(header_of(info, false));
}

write_status archive_writer::add_link(const entry_header& header) {
  // Sizes, CRC-32 and method stay 0: an empty stored file to a reader that
  // does not know the link record.
  return write_dataless(header, method_stored, nullptr, 0, 0);
}

write_status archive_writer::add_file(const entry_info& info, const std::string& data) {
  memory_source source(data);
  stored_encoder encoder;
  return add_file(info, source, encoder);
}

write_status archive_writer::add_group(const std::vector<entry_info>& infos, const std::vector<uint32_t>& sizes,
                                      const std::vector<uint32_t>& crcs, const std::string& stream) {
  std::vector<entry_header> headers;
  std::vector<const entry_header*> pointers;
  // The pointers gathered below aim into `headers`, so it must not reallocate while it grows.
  // Without this reservation a later push_back could leave them dangling.
  headers.reserve(infos.size());
  for (const entry_info& info : infos) {
    if (info.name.empty()) return write_status::bad_request;
    headers.push_back(header_of(info, false));
    pointers.push_back(&headers.back());
  }
  return add_group(pointers, sizes, crcs, stream);
}

write_status archive_writer::add_group(const std::vector<const entry_header*>& headers,
                                      const std::vector<uint32_t>& sizes, const std::vector<uint32_t>& crcs,
                                      const std::string& stream) {
  if (headers.empty() || sizes.size() != headers.size() || crcs.size() != headers.size())
    return write_status::bad_request;
  // The group's first entry is written without a size record, so the stream must fit the 32-bit
  // field.
  if (stream.size() > largest_field_value) return write_status::too_large;
  // The first entry carries the stream; the later ones have no stored data.
  write_status status = flush_headers();
  const int64_t header_offset = out_.size();
  if (status == write_status::ok) status = write_header(*headers[0], method_lzma);
  if (status != write_status::ok) return status;
  if (!out_.write(stream.data(), stream.size())) return write_status::sink_failed;
  // The first entry gives its own original size but the compressed size of the whole stream. Files
  // of 100 and 50 bytes in a stream of 90 store 100 and 90 in the first header; the second gives
  // 50 as its original size and has no data.
  status = patch_sizes(header_offset, sizes[0], stream.size(), crcs[0], -1);
  // Each later entry lies right behind the one before: its group record
  // need not say where.
  const raw_record group = group_record_of();
  // The status of the patch above is tested here too, so no later entry follows a failed one.
  for (size_t i = 1; i < headers.size() && status == write_status::ok; ++i)
    status = write_dataless(*headers[i], method_lzma, &group, sizes[i], crcs[i]);
  return status;
}

raw_record group_record_of() {
  raw_record record;
  record.type = group_record;
  return record;
}

raw_record group_record_of(uint64_t offset) {
  raw_record record;
  record.type = group_record;
  // The body gets its full length before the offset goes in, and that length must cover the eight
  // bytes store_be64 writes.
  record.body.resize(group_body_length);
  store_be64(reinterpret_cast<uint8_t*>(&record.body[0]), offset);
  return record;
}

write_status archive_writer::write_raw(const std::string& bytes) {
  return out_.write(bytes.data(), bytes.size()) ? write_status::ok : write_status::sink_failed;
}

write_status archive_writer::patch_sizes(int64_t offset, uint64_t original_size, uint64_t compressed_size,
                                         uint32_t crc, int64_t size_body_at) {
  // The record takes both sizes in 64 bits, the original first, over the zeros that encode_aligned
  // put there.
  if (size_body_at >= 0) {
    uint8_t body[size_body_length];
    store_be64(body, original_size);
    store_be64(body + 8, compressed_size);
    if (!out_.patch(size_body_at, body, sizeof body)) return write_status::sink_failed;
  }
  // Field offsets count from the start of the header. They are chosen by format_, not by the
  // header's type, so a header built elsewhere must be in this writer's format.
  for (const size_field& field : fields_of(original_size, compressed_size, crc, size_body_at >= 0).fields) {
    uint8_t bytes[4];
    store_be32(bytes, field.value);
    if (!out_.patch(offset + field.offset, bytes, sizeof bytes)) return write_status::sink_failed;
  }
  return write_status::ok;
}

archive_writer::size_fields archive_writer::fields_of(uint64_t original_size, uint64_t compressed_size, uint32_t crc,
                                                      bool sized) const {
  // With a size record, the fields hold what makes a reader without it
  // fail the entry at its first byte (layout.h, size_record).
  const bool signature = format_ == signature_format;
  // A compressed size too large for the field is stored as the largest value, not cut to its low
  // bits, which would turn 5000000000 into 705032704. Without a size record the callers have
  // already held both sizes to the 32-bit limit, so neither the cast nor the minimum changes them.
  return {{{signature ? signature_original_size_offset : magic_original_size_offset,
            sized ? 0 : static_cast<uint32_t>(original_size)},
           {signature ? signature_compressed_size_offset : magic_compressed_size_offset,
            static_cast<uint32_t>(std::min<uint64_t>(compressed_size, largest_field_value))},
           {signature ? signature_crc32_offset : magic_crc32_offset, crc}}};
}

sfx_writer::sfx_writer(byte_sink& out, const sfx_options& options) : out_(out), options_(options) {}

write_status sfx_writer::write_counted(const std::string& bytes) {
  // Bytes that belong under the stored CRC-32 must pass through here. The stored CRC itself goes
  // straight to the sink, as it cannot cover itself.
  crc32_update(crc_, bytes.data(), static_cast<uint32_t>(bytes.size()));
  return out_.write(bytes.data(), bytes.size()) ? write_status::ok : write_status::sink_failed;
}

namespace {

// A Windows program's checksum is written as 0 (the loader checks it only
// for drivers and system DLLs): signing rewrites it, and the extractor
// counts it as zeros when it checks a signed file's executable part.
// `head` holds the stub's first bytes; a stub that is no PE program, or
// whose header lies beyond them, is left as it is.
void clear_pe_checksum(char* head, size_t length) {
  if (length < pe_dos_header_length) return;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(head);
  const uint32_t header_offset = pe_header_offset(bytes);
  pe_signing_fields fields;
  // An offset of 0 is taken as no PE header. The offset comes from the stub's own bytes, so it is
  // compared with `length` first: otherwise the subtraction could wrap and the pointer leave the
  // buffer.
  if (header_offset == 0 || header_offset >= length ||
      !read_pe_signing_fields(bytes + header_offset, length - header_offset, header_offset, fields))
    return;
  std::memset(head + fields.checksum_offset, 0, pe_checksum_length);
}

}  // namespace

write_status sfx_writer::write_executable_part(data_source& stub) {
  const bool prefixed = options_.trailer != trailer_kind::plain;
  // A prefix length below the bias would make the count of zero bytes wrap to a huge number
  // further down. The sink must be empty because the CRC-32 and the trailer's offsets count from
  // the start of the file.
  if (out_.size() != 0 || (prefixed && options_.prefix_length < prefix_block_bias)) return write_status::bad_request;
  crc32_init(crc_);
  std::string chunk(stub_chunk, '\0');
  for (bool first = true;; first = false) {
    const int64_t got = read_full(stub, chunk.data(), stub_chunk);
    if (got < 0) return write_status::source_failed;
    if (got == 0) break;
    // Clearing comes before write_counted so that the CRC-32 covers the bytes as they are written.
    // Just the first chunk is searched for the PE header.
    if (first) clear_pe_checksum(chunk.data(), static_cast<size_t>(got));
    if (const write_status status = write_counted(chunk.substr(0, static_cast<size_t>(got))); status != write_status::ok) return status;
    if (got < stub_chunk) break;
  }
  if (prefixed) {
    prefix_offset_ = out_.size();
    const uint16_t length = options_.prefix_length;
    uint8_t length_bytes[prefix_length_size];
    if (options_.trailer == trailer_kind::prefix_block_little_endian)
      store_le16(length_bytes, length);
    else
      store_be16(length_bytes, length);
    std::string block(reinterpret_cast<const char*>(length_bytes), sizeof length_bytes);
    // The block and the CRC-32 behind it span L plus the bias. With L = 10 and the block at 1000,
    // 2 length bytes, 7 zeros and 4 CRC bytes make 13, so the archive starts at 1013.
    block.append(length - prefix_block_bias, '\0');
    if (const write_status status = write_counted(block); status != write_status::ok) return status;
  }
  uint8_t stored_crc[stored_crc_length];
  store_be32(stored_crc, ~crc_);
  archive_start_ = out_.size() + static_cast<int64_t>(stored_crc_length);
  // This check lets finish cast its target to 32 bits without loss. The prefix block lies in front
  // of the archive, so its offset is covered too.
  if (archive_start_ > static_cast<int64_t>(largest_field_value)) return write_status::too_large;
  return out_.write(stored_crc, sizeof stored_crc) ? write_status::ok : write_status::sink_failed;
}

write_status sfx_writer::finish() {
  // Both offsets are 0 until write_executable_part sets them, so it must have succeeded before.
  // With a prefix block the trailer points at the block's length field, from which a reader works
  // out the archive start.
  const uint32_t target = static_cast<uint32_t>(
      options_.trailer == trailer_kind::plain ? archive_start_ : prefix_offset_);
  uint8_t trailer[trailer_length];
  if (options_.trailer == trailer_kind::prefix_block_little_endian)
    store_le32(trailer, target);
  else
    store_be32(trailer, target);
  return out_.write(trailer, sizeof trailer) ? write_status::ok : write_status::sink_failed;
}

}  // namespace zark
