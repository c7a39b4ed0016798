// The planned entries: each item of the walk as it will go into the
// archive, its header built once (each name encoded once) before any byte
// is written. The checks judge these headers and the writer writes them as
// they are. The name encoding chosen from the names is decided here too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/packer.h"
#include "pack/source_tree.h"
#include "writer/archive_writer.h"

namespace zark {

struct planned_entry {
  const source_item* item = nullptr;
  entry_header header;           // in the archive's format and name encoding; method stored
  bool name_reads_back = false;  // the stored path reads back unchanged from the header's bytes
};

struct pack_plan {
  std::vector<planned_entry> entries;  // in the walk's order
  int name_encoding = 0;               // the encoding the names were encoded in
};

// True when `stored_path` (internal form) reads back unchanged from its
// stored bytes in `name_encoding` (the signature format: Shift-JIS with
// 0x01 separators, `signature` true). Malformed UTF-8 never does: another
// system's extractor would turn it into other characters.
bool name_round_trips(const std::string& stored_path, int name_encoding, bool signature);

// True when `text` is well-formed UTF-8 and `stored`, its bytes as the
// header holds them, decode to it again.
bool reads_back(const std::string& text, const std::string& stored, int name_encoding, bool signature);

// The fields of the entry header of `item`: times, attributes (`magic`:
// when the layout holds them, layout_holds_times_and_attributes), permission
// bits, link target.
entry_info info_of(const source_item& item, bool magic);

// One item's planned entry in `format` and `name_encoding`;
// `separator_bytes` are the stored bytes of a path separator in the
// signature format (signature_separator_bytes).
planned_entry plan_entry(const source_item& item, uint8_t format, int name_encoding,
                         const std::string& separator_bytes);
std::string signature_separator_bytes();

// The body of the header's first record of `type`; null without one.
const std::string* record_body(const entry_header& header, uint8_t type);

// Plans every item of the walk. The name encoding is the one `options` and
// their layout give, or in the magic layout by the names
// (pack_options::encoding_by_names): Shift-JIS when every stored path reads
// back from it and the installer's texts fit it, UTF-8 otherwise.
pack_plan plan_pack(const pack_options& options, const std::vector<source_item>& items);

}  // namespace zark
