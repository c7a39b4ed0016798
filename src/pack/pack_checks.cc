/*
 * Runs the checks of a planned archive and gathers the problems in one list, so that a failed
 * check does not keep the next from running. check_pack takes the entries first, then Windows
 * names, the run command and licence, the output and the stub. planned_entry_problem judges one
 * entry; storage_problem plans an entry for a bare path and asks the same function, so both apply
 * the same rules.
 */
#include "pack/pack_checks.h"

#include <cstdio>
#include <map>
#include <set>
#include <utility>
#include <variant>

#include "archive/layout.h"
#include "pack/install_checks.h"
#include "pack/name_rules.h"
#include "pack/output_checks.h"
#include "support/names.h"
#include "support/paths.h"

namespace zark {

namespace {

// Why the name cannot be stored in the encoding: the first byte that is no
// UTF-8, or the first character the encoding cannot hold; what to do in
// `advice`.
std::string name_problem(const std::string& stored_path, int name_encoding, bool signature, pack_advice& advice) {
  // Called once a name is known not to read back; the loop looks for the first character to blame.
  // The advice chosen here holds unless a byte is no UTF-8, where another encoding would not help.
  const char* encoding = encoding_title(signature ? signature_name_encoding : name_encoding);
  advice = signature ? pack_advice::rename_for_signature
           : name_encoding == utf8 ? pack_advice::rename
                                   : pack_advice::utf8_or_rename;
  for (size_t i = 0; i < stored_path.size();) {
    // U+FEFF counts as no character: the conversions drop it.
    const utf8_char read = read_utf8(stored_path, i, utf8_rule::strict);
    // A length of 0 leads to a return, so the loop cannot stand still. U+FEFF is reported by its
    // first byte, 0xEF.
    const size_t length = read.value == 0xFEFF ? 0 : read.length;
    if (length == 0) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(static_cast<uint8_t>(stored_path[i])));
      advice = pack_advice::rename;
      return std::string("the name holds the byte ") + byte + ", which is no UTF-8 character";
    }
    // The backslash separates components and is not judged as a character of a name.
    const std::string character = stored_path.substr(i, length);
    if (character != "\\" && !name_round_trips(character, name_encoding, signature))
      return "the name holds " + code_point_name(read.value) + ", which " + encoding + " cannot hold";
    i += length;
  }
  // Reached when each character passes alone but the whole name still does not read back.
  return std::string("the name cannot be stored unchanged in ") + encoding;
}

// Whether `header` fits its 16-bit lengths with every record the packer
// may give an entry: times, attributes and permission bits whatever the
// item has, and no time record past 32 bits. The path decides, not the
// item's times.
bool fits_with_every_record(entry_header header, bool is_directory) {
  // Rebuilds the record list for the largest case: time_record is dropped, other records keep
  // their real bodies, and the missing ones are added. `header` is a copy, so the planned entry
  // stays as it is.
  const auto complete = [&](std::vector<raw_record>& records, bool magic) {
    std::vector<raw_record> kept;
    std::set<uint8_t> types;
    for (raw_record& record : records)
      if (record.type != time_record) {
        types.insert(record.type);
        kept.push_back(std::move(record));
      }
    // Zero bytes will do for the body, since only its length matters to this trial. A type already
    // present is not added twice.
    const auto ensure = [&](uint8_t type, size_t body_length) {
      if (!types.count(type)) kept.push_back({type, std::string(body_length, '\0'), {}});
    };
    if (magic) {
      ensure(magic_record_creation_time, magic_time_body_length);
      ensure(magic_record_access_time, magic_time_body_length);
      if (!is_directory) ensure(magic_record_attributes, 4);
    }
    ensure(mode_record, 2);
    records.swap(kept);
  };
  // The encoded bytes are thrown away; what counts is whether encode_header succeeds.
  std::string bytes;
  if (auto* magic = std::get_if<magic_entry_header>(&header)) {
    complete(magic->records, true);
    return encode_header(*magic, bytes);
  }
  auto& signature = std::get<signature_entry_header>(header);
  complete(signature.records, false);
  return encode_header(signature, bytes);
}

// Every name and size that the archive cannot hold.
void check_entries(const pack_plan& plan, const pack_options& options, std::vector<pack_error>& problems) {
  for (const planned_entry& entry : plan.entries) {
    const source_item& item = *entry.item;
    pack_advice advice = pack_advice::none;
    // The name and the size are tested separately, so one item can add two problems.
    const std::string problem = planned_entry_problem(entry, options, &advice);
    if (!problem.empty()) problems.push_back(pack_failure(item.path, problem, 0, advice));
    if (!item.is_directory && !item.is_link && static_cast<uint64_t>(item.status.size) > largest_entry_size)
      problems.push_back(pack_failure(item.path, "larger than 2^63 - 1 bytes, the most one entry can hold", 0,
                                      pack_advice::exclude));
  }
}

// Every name that Windows cannot create, and names of one folder that
// differ only in case there. Each folder of a stored path is judged once.
void check_windows_names(const std::vector<source_item>& items, std::vector<pack_error>& problems) {
  // `judged` holds each path prefix already seen, so a folder shared by many items is not reported
  // again or taken for a clash with itself. `by_case_key` maps a parent folder and a folded name
  // to the first spelling met there.
  std::set<std::string> judged;
  std::map<std::pair<std::string, std::string>, std::string> by_case_key;
  for (const source_item& item : items) {
    std::string parent;
    const std::string& stored = item.stored_path;
    each_path_component(stored, internal_separator, [&](size_t start, size_t end) {
      if (start == stored.size()) return true;  // nothing after a trailing separator
      const std::string name = stored.substr(start, end - start);
      const std::string here = stored.substr(0, end);
      if (judged.insert(here).second) {
        // The last component is shown as the item's own path; a folder further up is shown by its
        // stored path.
        const std::string& shown = end == stored.size() ? item.path : here;
        const std::string problem = windows_name_problem(name);
        if (!problem.empty())
          problems.push_back(
              pack_failure(shown, "the name " + problem, 0, pack_advice::rename_or_exclude));
        // With "docs\a" and "Docs\b", "docs" is entered under the empty parent and "Docs" then
        // meets the same key and is reported. The parent is kept as spelled, so "a" and "b" land
        // under different parents and the clash is reported at the folder alone.
        const auto found = by_case_key.emplace(std::make_pair(parent, windows_case_key(name)), name);
        if (!found.second)
          problems.push_back(pack_failure(shown, "differs only in case from \"" + found.first->second +
                                                     "\" in the same folder, and Windows keeps one of the two",
                                          0, pack_advice::rename_one));
      }
      // Set for folders judged earlier too, or the names below them would be filed under the wrong
      // parent.
      parent = here;
      return true;
    });
  }
}

}  // namespace

// Returns the first problem, testing the name, then the link target, then the header's length.
// `advice` may be null. For a path that is too long it is not written, so the caller should set it
// beforehand, as check_entries does.
std::string planned_entry_problem(const planned_entry& entry, const pack_options& options, pack_advice* advice) {
  const source_item& item = *entry.item;
  pack_advice ignored;
  pack_advice& told = advice ? *advice : ignored;
  const bool magic = options.format == magic_format;
  if (!entry.name_reads_back) return name_problem(item.stored_path, options.name_encoding, !magic, told);
  // A link's target is stored as names are, in Shift-JIS in the signature
  // format.
  const int target_encoding = layout_name_encoding(options.format, options.name_encoding);
  if (item.is_link) {
    // A link without a stored target record fails just like one whose target does not read back.
    const std::string* stored = record_body(entry.header, link_record);
    if (!stored || !reads_back(item.link_target, *stored, target_encoding, false))
      return "its link target: " + name_problem(item.link_target, target_encoding, false, told);
  }
  if (!fits_with_every_record(entry.header, item.is_directory))
    return "the path is too long for the archive (its entry header would pass 65,535 bytes)";
  return std::string();
}

// A null `link_target` means the item is no link, while an empty string still makes it one. The
// item has no times or permissions of its own; fits_with_every_record allows for those records, so
// the answer on length does not depend on them.
std::string storage_problem(const std::string& stored_path, bool is_directory, const pack_options& options,
                            const std::string* link_target, pack_advice* advice) {
  source_item item;
  item.stored_path = stored_path;
  item.is_directory = is_directory;
  item.is_link = link_target != nullptr;
  if (link_target) item.link_target = *link_target;
  const bool magic = options.format == magic_format;
  const planned_entry entry = plan_entry(item, options.format, options.name_encoding,
                                         magic ? std::string() : signature_separator_bytes());
  return planned_entry_problem(entry, options, advice);
}

// `folder` is opened by check_output, which adds a problem whenever it returns without opening it.
// The caller must therefore find `problems` empty before using the folder.
void check_pack(const pack_options& options, const std::vector<source_item>& items, const pack_plan& plan,
                const output_place& place, folder_handle& folder, std::vector<pack_error>& problems) {
  check_entries(plan, options, problems);
  if (options.windows_names) check_windows_names(items, problems);
  check_install(options, items, problems);
  check_output(options, items, place, folder, problems);
  // The stub is checked even when the output has failed, so both are reported in one run.
  if (!options.stub.empty())
    if (pack_error error = check_stub(options)) problems.push_back(error);
}

}  // namespace zark
