#include "pack/pack_plan.h"

#include <variant>

#include "archive/layout.h"
#include "archive/stored_names.h"
#include "pack/install_checks.h"
#include "support/names.h"
#include "support/paths.h"

namespace zark {

namespace {

// Strips the closing NUL that the signature layout gives a text.
std::string without_nul(const std::string& text) {
  return !text.empty() && text.back() == '\0' ? text.substr(0, text.size() - 1) : text;
}

// The stored bytes of the whole path, joined again from the header's name
// and directory: the bytes the path gives when encoded at once, since each
// component is converted on its own.
std::string magic_path_bytes(const magic_entry_header& header, bool is_directory, int name_encoding) {
  const std::string* directory = nullptr;
  for (const raw_record& record : header.records)
    if (record.type == magic_record_directory) {
      directory = &record.body;
      break;
    }
  if (is_directory) return directory ? *directory : std::string();
  if (!directory) return header.name;
  const size_t separator_length = name_encoding == ucs4_be ? ucs4_unit_size : 1;
  return *directory + std::string(separator_length, stored_separator) + header.name;
}

// The same in the signature layout, with the separator's own bytes where
// the directory record has 0x01: the reader takes either for a separator.
std::string signature_path_bytes(const signature_entry_header& header, const std::string& separator_bytes) {
  std::string name;
  std::string directory;
  for (const raw_record& record : header.records) {
    if (record.type == signature_record_name && name.empty()) name = without_nul(record.body);
    if (record.type == signature_record_directory && directory.empty()) directory = without_nul(record.body);
  }
  if (directory.empty()) return name;
  std::string bytes;
  for (const char byte : directory)
    if (byte == signature_separator)
      bytes += separator_bytes;
    else
      bytes += byte;
  return bytes + separator_bytes + name;
}

bool well_formed(const std::string& text) { return utf16_to_utf8(utf8_to_utf16(text)) == text; }

// Plans `items` into `entries`; with `stop_at_misfit`, false at the first
// stored path that does not read back.
bool plan_entries(const std::vector<source_item>& items, uint8_t format, int name_encoding, bool stop_at_misfit,
                  std::vector<planned_entry>& entries) {
  const std::string separator_bytes = format == signature_format ? signature_separator_bytes() : std::string();
  entries.clear();
  entries.reserve(items.size());
  for (const source_item& item : items) {
    entries.push_back(plan_entry(item, format, name_encoding, separator_bytes));
    if (stop_at_misfit && !entries.back().name_reads_back) return false;
  }
  return true;
}

}  // namespace

bool reads_back(const std::string& text, const std::string& stored, int name_encoding, bool signature) {
  // Only well-formed UTF-8 comes back the same from every system's name
  // conversion.
  if (!well_formed(text)) return false;
  const std::string back = signature ? decode_signature_directory(stored) : decode_stored_text(stored, name_encoding);
  return back == text;
}

bool name_round_trips(const std::string& stored_path, int name_encoding, bool signature) {
  if (!well_formed(stored_path)) return false;
  return reads_back(stored_path,
                    signature ? encode_signature_text(stored_path, false) : encode_stored_path(stored_path, name_encoding),
                    name_encoding, signature);
}

entry_info info_of(const source_item& item, bool magic) {
  entry_info info;
  info.name = path_file_name(item.stored_path);
  info.directory = path_directory(item.stored_path);
  info.write_time = item.status.modification_time;
  // A link's own bits mean nothing; a reader that does not know the link
  // record makes an empty file, which gets a file's usual bits.
  if (item.status.has_permissions && !item.is_link) info.permissions = item.status.permissions;
  if (item.is_link) info.link_target = item.link_target;
  if (magic) {
    info.access_time = item.status.access_time;
    if (item.status.has_creation_time) info.creation_time = item.status.creation_time;
    // A read-only directory would keep the extractor from filling it.
    if (item.is_link)
      info.attributes = attribute_archive;
    else if (!item.is_directory)
      info.attributes = attribute_archive | (item.status.is_read_only ? attribute_read_only : 0);
  }
  return info;
}

std::string signature_separator_bytes() { return encode_signature_text(std::string(1, internal_separator), false); }

planned_entry plan_entry(const source_item& item, uint8_t format, int name_encoding,
                         const std::string& separator_bytes) {
  const bool magic = format == magic_format;
  planned_entry entry;
  entry.item = &item;
  entry.header = build_entry_header(info_of(item, layout_holds_times_and_attributes(format)), item.is_directory,
                                    format, name_encoding);
  const std::string bytes =
      magic ? magic_path_bytes(std::get<magic_entry_header>(entry.header), item.is_directory, name_encoding)
            : signature_path_bytes(std::get<signature_entry_header>(entry.header), separator_bytes);
  entry.name_reads_back = reads_back(item.stored_path, bytes, name_encoding, !magic);
  return entry;
}

const std::string* record_body(const entry_header& header, uint8_t type) {
  const std::vector<raw_record>& records = std::holds_alternative<magic_entry_header>(header)
                                               ? std::get<magic_entry_header>(header).records
                                               : std::get<signature_entry_header>(header).records;
  for (const raw_record& record : records)
    if (record.type == type) return &record.body;
  return nullptr;
}

pack_plan plan_pack(const pack_options& options, const std::vector<source_item>& items) {
  pack_plan plan;
  if (!options.encoding_by_names || !layout_chooses_encoding(options.format)) {
    plan.name_encoding = layout_name_encoding(options.format, options.name_encoding);
    plan_entries(items, options.format, plan.name_encoding, false, plan.entries);
    return plan;
  }
  // The installer's texts must fit too.
  plan.name_encoding = shift_jis;
  if (install_texts_fit(options, shift_jis) && (plan_entries(items, options.format, shift_jis, true, plan.entries)))
    return plan;
  plan.name_encoding = utf8;
  plan_entries(items, options.format, utf8, false, plan.entries);
  return plan;
}

}  // namespace zark
