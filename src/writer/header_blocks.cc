// The writer's header blocks: the headers of entries without stored data,
// gathered and written as one compressed entry (method_headers) before the
// next entry with data.
#include <cstring>

#include "codec/lzma_encoder.h"
#include "support/byte_order.h"
#include "support/crc32.h"
#include "writer/archive_writer.h"

namespace zark {

namespace {

// A block is written once it holds this much, well inside what a reader
// takes (header_block_largest).
constexpr size_t header_block_target = 4u << 20;

}  // namespace

void archive_writer::pack_headers(int level) { header_level_ = level; }

write_status archive_writer::finish() { return flush_headers(); }

write_status archive_writer::write_dataless(const entry_header& header, uint8_t method, const raw_record* group,
                                            uint32_t original_size, uint32_t crc) {
  std::string bytes;
  if (!lay_out(header, method, -1, false, group, bytes, nullptr)) return write_status::too_large;
  for (const size_field& field : fields_of(original_size, 0, crc, false).fields)
    store_be32(reinterpret_cast<uint8_t*>(&bytes[field.offset]), field.value);
  if (header_level_ < 0) return write_raw(bytes);
  held_headers_ += bytes;
  return held_headers_.size() >= header_block_target ? flush_headers() : write_status::ok;
}

write_status archive_writer::flush_headers() {
  if (held_headers_.empty()) return write_status::ok;
  std::string headers;
  headers.swap(held_headers_);
  std::string stream;
  lzma_encoder encoder;
  const bool made = encoder.start(header_level_, false, lzma_input::group, headers.size(), &stream) &&
                    encoder.encode(reinterpret_cast<const uint8_t*>(headers.data()), headers.size(), true, &stream);
  // A reader refuses a block that decodes to more than this: such headers
  // (and any the encoder could not take) are written as they are.
  if (!made || stream.size() >= headers.size() ||
      headers.size() > stream.size() * header_block_ratio + header_block_slack)
    return write_raw(headers);

  entry_info info;
  info.name = header_block_name;
  const int64_t header_offset = out_.size();
  write_status status = write_header(header_of(info, false), method_headers);
  if (status == write_status::ok && !out_.write(stream.data(), stream.size())) status = write_status::sink_failed;
  if (status != write_status::ok) return status;
  uint32_t crc;
  crc32_init(crc);
  crc32_update(crc, headers.data(), static_cast<uint32_t>(headers.size()));
  return patch_sizes(header_offset, headers.size(), stream.size(), ~crc, -1);
}

}  // namespace zark
