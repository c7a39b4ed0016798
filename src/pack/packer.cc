#include "pack/packer.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_handle.h"
#include "archive/layout.h"
#include "archive/stored_names.h"
#include "support/errors.h"
#include "support/file_handle.h"
#include "support/folder.h"
#include "support/names.h"
#include "support/paths.h"
#include "writer/archive_writer.h"
#include "pack/install_checks.h"
#include "pack/name_rules.h"
#include "pack/pack_request.h"
#include "pack/source_tree.h"
#include "pack/solid_packer.h"
#include "codec/zar_entry_encoder.h"

namespace zark {

namespace {


// The code point of the one UTF-8 character `text`.
uint32_t code_point_of(const std::string& text) {
  const utf16_string units = utf8_to_utf16(text);
  if (units.size() == 2 && units[0] >= 0xD800 && units[0] < 0xDC00)
    return 0x10000 + ((uint32_t{units[0]} - 0xD800) << 10) + (uint32_t{units[1]} - 0xDC00);
  return units.empty() ? 0 : units[0];
}

// Why the name cannot be stored in the encoding: the first byte that is no
// UTF-8, or the first character the encoding cannot hold; what to do in
// `advice`.
std::string name_problem(const std::string& stored_path, int name_encoding, bool signature, pack_advice& advice) {
  const char* encoding = encoding_title(signature ? signature_name_encoding : name_encoding);
  advice = signature ? pack_advice::rename_for_signature
           : name_encoding == utf8 ? pack_advice::rename
                                   : pack_advice::utf8_or_rename;
  for (size_t i = 0; i < stored_path.size();) {
    size_t length = 0;
    for (size_t n = 1; n <= 4 && i + n <= stored_path.size() && length == 0; ++n) {
      const std::string piece = stored_path.substr(i, n);
      if (utf16_to_utf8(utf8_to_utf16(piece)) == piece) length = n;
    }
    if (length == 0) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(static_cast<uint8_t>(stored_path[i])));
      advice = pack_advice::rename;
      return std::string("the name holds the byte ") + byte + ", which is no UTF-8 character";
    }
    const std::string character = stored_path.substr(i, length);
    if (character != "\\" && !name_round_trips(character, name_encoding, signature))
      return "the name holds " + code_point_name(code_point_of(character)) + ", which " + encoding + " cannot hold";
    i += length;
  }
  return std::string("the name cannot be stored unchanged in ") + encoding;
}

// Status of the file at `path` with the system's identity of it, which a
// status query by path does not give everywhere; false when it cannot be
// opened.
bool identity_of(const std::string& path, file_status& status) {
  file_source file;
  if (!file.open(path)) return false;
  file.status(&status);
  return true;
}

// The same for a path in the system form.
bool identity_of_system_path(const std::string& system_path, file_status& status) {
  file_source file;
  if (!file.open_system_path(system_path)) return false;
  file.status(&status);
  return true;
}

// A file's data, held to the size its status gave when the walk found it:
// one byte more is enough to see that it grew, so a file that keeps growing
// is not read for ever. Each read is told to the feedback.
class sized_source final : public data_source {
 public:
  sized_source(file_source& file, uint64_t expected, pack_feedback* feedback, uint64_t before, uint64_t total)
      : file_(file), expected_(expected), feedback_(feedback), before_(before), total_(total) {}

  int read(void* buffer, uint32_t count) override {
    const uint64_t room = expected_ + 1 - done_;
    if (count > room) count = static_cast<uint32_t>(room);
    if (count == 0) return 0;
    const int got = file_.read(buffer, count);
    if (got < 0) {
      reason_ = errno;
    } else {
      done_ += static_cast<uint64_t>(got);
      if (feedback_) feedback_->progress(before_ + done_, total_);
    }
    return got;
  }

  int64_t expected_size() const override { return static_cast<int64_t>(expected_); }
  bool changed() const { return done_ != expected_; }
  int system_reason() const { return reason_; }

 private:
  file_source& file_;
  uint64_t expected_;
  pack_feedback* feedback_;
  uint64_t before_;
  uint64_t total_;
  uint64_t done_ = 0;
  int reason_ = 0;
};

// `magic`: the layout holds times and attributes.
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

// Every name and size that the archive cannot hold.
void check_items(const std::vector<source_item>& items, const pack_options& options,
                 std::vector<pack_error>& problems) {
  for (const source_item& item : items) {
    pack_advice advice = pack_advice::none;
    const std::string problem = storage_problem(item.stored_path, item.is_directory, options,
                                                item.is_link ? &item.link_target : nullptr, &advice);
    if (!problem.empty()) problems.push_back(pack_failure(item.path, problem, 0, advice));
    if (!item.is_directory && !item.is_link && static_cast<uint64_t>(item.status.size) > largest_entry_size)
      problems.push_back(pack_failure(item.path, "larger than 2^63 - 1 bytes, the most one entry can hold", 0,
                                      pack_advice::exclude));
  }
}

// Every name that Windows cannot create, and names of one folder that
// differ only in case there. Each folder of a stored path is judged once.
void check_windows_names(const std::vector<source_item>& items, std::vector<pack_error>& problems) {
  std::set<std::string> judged;
  std::map<std::pair<std::string, std::string>, std::string> by_case_key;
  for (const source_item& item : items) {
    std::string parent;
    size_t start = 0;
    const std::string& stored = item.stored_path;
    while (start < stored.size()) {
      size_t end = stored.find(internal_separator, start);
      if (end == std::string::npos) end = stored.size();
      const std::string name = stored.substr(start, end - start);
      const std::string here = stored.substr(0, end);
      start = end + 1;
      if (judged.insert(here).second) {
        const std::string& shown = end == stored.size() ? item.path : here;
        const std::string problem = windows_name_problem(name);
        if (!problem.empty())
          problems.push_back(
              pack_failure(shown, "the name " + problem, 0, pack_advice::rename_or_exclude));
        const auto found = by_case_key.emplace(std::make_pair(parent, windows_case_key(name)), name);
        if (!found.second)
          problems.push_back(pack_failure(shown, "differs only in case from \"" + found.first->second +
                                                     "\" in the same folder, and Windows keeps one of the two",
                                          0, pack_advice::rename_one));
      }
      parent = here;
    }
  }
}

// True when `path` holds an archive or a self-extracting file.
bool is_archive(const std::string& path, const std::string& system_path) {
  archive_handle* handle = nullptr;
  const error_code code = open_archive(&handle, path, 0, &system_path);
  if (handle != nullptr) close_archive(handle);
  return code == ok || code == bad_executable;
}

// Where the output goes, as the system takes OUT: on POSIX exactly as it
// was typed, where a backslash is a character of a name, not a separator.
struct output_place {
  std::string path;    // system form
  std::string folder;  // system form; empty: the current folder
  std::string name;    // its last component, internal form
};

output_place place_of_output(const pack_options& options) {
  output_place place;
  place.path = options.output_system_path.empty() ? to_system_path(options.output) : options.output_system_path;
  const char* const separators = platform::path_separator == '\\' ? "\\/" : "/";
  const size_t last = place.path.find_last_of(separators);
  if (last != std::string::npos) place.folder = place.path.substr(0, last == 0 ? 1 : last);
  place.name = from_system_name(last == std::string::npos ? place.path : place.path.substr(last + 1));
  return place;
}

// The last component of an internal path once "." and ".." are resolved,
// as Windows resolves them before it looks at the name.
std::string resolved_file_name(const std::string& path) {
  std::vector<std::string> levels;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(internal_separator, start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!levels.empty()) levels.pop_back();
    } else if (!part.empty() && part != ".") {
      levels.push_back(part);
    }
    start = end + 1;
  }
  return levels.empty() ? std::string() : levels.back();
}

// The output as it stands: a device name on Windows, a folder, a file that
// is no archive, one of the files to be packed; and the folder it is to be
// written in, opened.
void check_output(const pack_options& options, const std::vector<source_item>& items, const output_place& place,
                  folder_handle& folder, std::vector<pack_error>& problems) {
  const std::string& output = options.output;
  // Written through the long form of its path, such a name would be a file
  // that Windows can then neither open nor remove by its plain name.
  if (platform::path_separator == '\\' && is_windows_device_name(resolved_file_name(output))) {
    problems.push_back(pack_failure(output, "is a device name on Windows, which cannot be a file", 0,
                                    pack_advice::another_output_name));
    return;
  }
  file_status status;
  if (stat_system_path(place.path, &status) == 0) {
    if (is_directory(status)) {
      problems.push_back(pack_failure(output, "is a folder", 0, pack_advice::name_a_file));
      return;
    }
    // Never opened: a pipe would hold the run, and a device would be
    // replaced by the output.
    if (!is_regular_file(status)) {
      problems.push_back(
          pack_failure(output, "is a pipe, socket or device, not a file", 0, pack_advice::name_a_file));
      return;
    }
    file_status out;
    if (identity_of_system_path(place.path, out)) {
      for (const source_item& item : items)
        if (!item.is_directory && same_file(item.status, out))
          problems.push_back(pack_failure(item.path, "is the output; packing it would replace it", 0,
                                          pack_advice::output_elsewhere_or_exclude));
      file_status stub;
      if (!options.stub.empty() && identity_of(options.stub, stub) && same_file(stub, out))
        problems.push_back(pack_failure(output, "is the stub; writing the output there would replace it", 0,
                                        pack_advice::output_elsewhere));
    }
    if (!options.replace_any_output && !is_archive(output, place.path))
      problems.push_back(pack_failure(output, "exists and is not an archive or self-extracting file", 0,
                                      pack_advice::force_to_replace));
  }
  if (!folder.open_system_path(place.folder))
    problems.push_back(pack_failure(output, "cannot create the output", errno, pack_advice::check_output_folder));
}

// True when `head` (the first bytes of a file of `size` bytes, at least 64
// when the file has them) starts an executable of the kind; `pe_signature`
// is the 4 bytes where a PE file's header offset points.
bool looks_like(stub_kind kind, const std::string& head, const std::string& pe_signature) {
  switch (kind) {
    case stub_kind::windows_pe: return head.compare(0, 2, "MZ") == 0 && pe_signature == std::string("PE\0\0", 4);
    case stub_kind::linux_elf: return head.compare(0, 4, "\x7F" "ELF") == 0;
    default: return true;
  }
}

pack_error check_stub(const pack_options& options) {
  const std::string& path = options.stub;
  file_status status;
  if (stat_path(path, &status) != 0) return pack_failure(path, "cannot read the stub", errno, pack_advice::readable_stub);
  if (!is_regular_file(status)) return pack_failure(path, "the stub is not a file", 0, pack_advice::readable_stub);
  // The archive's offset in the trailer is a 32-bit field.
  if (static_cast<uint64_t>(status.size) > largest_field_value - stored_crc_length)
    return pack_failure(path, "the stub is too large (4 GiB or more)", 0, pack_advice::readable_stub);
  file_handle file;
  if (!file.open(path, file_handle::read_only | file_handle::binary, file_handle::deny_write, 0))
    return pack_failure(path, "cannot read the stub", errno, pack_advice::readable_stub);
  std::string head(64, '\0');
  const int got = file.read(&head[0], static_cast<int>(head.size()));
  head.resize(got > 0 ? static_cast<size_t>(got) : 0);
  std::string signature;
  if (head.size() == 64) {
    const uint32_t offset = static_cast<uint8_t>(head[0x3C]) | static_cast<uint8_t>(head[0x3D]) << 8 |
                            static_cast<uint8_t>(head[0x3E]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(head[0x3F])) << 24;
    signature.assign(4, '\0');
    if (file.seek(offset, 0) != offset || file.read(&signature[0], 4) != 4) signature.clear();
  }
  if (!looks_like(options.stub_must_be, head, signature))
    return pack_failure(path, options.stub_must_be == stub_kind::windows_pe
                                  ? "is not a Windows program (PE), which the Windows target needs"
                                  : "is not a Linux program (ELF), which the Linux target needs",
                        0, pack_advice::stub_of_target);
  return pack_error();
}

// A new file beside the output, so that the rename stays on one file
// system: OUT.zark-tmp, or with a number when that name is taken. An
// existing file of that name is never opened, a link there never followed.
pack_error create_temporary(const std::string& output, const output_place& place, const folder_handle& folder,
                            file_sink& out, std::string& temporary) {
  constexpr int attempts = 1000;
  const std::string& name = place.name;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    temporary = name + ".zark-tmp" + (attempt == 0 ? std::string() : "." + std::to_string(attempt));
    if (out.create_in(folder, temporary)) return pack_error();
    if (errno != EEXIST) break;
  }
  const int reason = errno;
  temporary.clear();
  return pack_failure(output, "cannot create the output", reason, pack_advice::check_output_folder);
}

pack_error write_failure(const std::string& output, const file_sink& out) {
  return pack_failure(output, "writing the output failed", out.system_reason(), pack_advice::nothing_kept);
}

// One file's data into the archive.
pack_error add_file(archive_writer& writer, const source_item& item, const entry_info& info, entry_encoder& encoder,
                    const std::string& output, const file_sink& out, pack_feedback* feedback, uint64_t before,
                    uint64_t total) {
  file_source file;
  if (pack_error error = open_found_file(item, file)) return error;
  sized_source source(file, static_cast<uint64_t>(item.status.size), feedback, before, total);
  const write_status status = writer.add_file(info, source, encoder);
  if (status == write_status::source_failed)
    return pack_failure(item.path, "cannot read", source.system_reason(), pack_advice::check_file_or_exclude);
  // A failed write stops the reading too: it is told before the size.
  if (status != write_status::ok && status != write_status::too_large) return write_failure(output, out);
  if (source.changed())
    return pack_failure(item.path, "changed size while it was read", 0,
                        pack_advice::pack_when_file_still_or_exclude);
  // The header was found to fit before: a refusal now is about the data,
  // which did not shrink.
  if (status == write_status::too_large)
    return pack_failure(item.path, "its stored data would pass what its entry header can hold");
  return pack_error();
}

// Folders and links first, in the order of the walk (links hold no data),
// then the files in solid groups (solid_packer.h).
pack_error write_solid_archive(archive_writer& writer, const std::vector<source_item>& items,
                               const pack_options& options, const file_sink& out, pack_feedback* feedback,
                               pack_result& result) {
  const bool magic = layout_holds_times_and_attributes(options.format);
  std::vector<solid_file> files;
  uint64_t total = 0;
  for (const source_item& item : items) {
    if (item.is_directory) {
      if (feedback) feedback->adding(item);
      if (writer.add_directory(info_of(item, magic)) != write_status::ok) return write_failure(options.output, out);
      ++result.folders;
    } else if (item.is_link) {
      if (feedback) feedback->adding(item);
      if (writer.add_link(info_of(item, magic)) != write_status::ok) return write_failure(options.output, out);
      ++result.links;
    } else {
      solid_file file;
      file.item = &item;
      file.info = info_of(item, magic);
      files.push_back(std::move(file));
      total += static_cast<uint64_t>(item.status.size);
    }
  }
  order_solid_files(files);
  solid_settings settings;
  settings.level = options.level;
  settings.workers = options.workers;
  const auto write_single = [&](const solid_file& file, entry_encoder& encoder) {
    return add_file(writer, *file.item, file.info, encoder, options.output, out, feedback, result.bytes_in, total);
  };
  const auto written = [&](const solid_file& file) {
    if (feedback) feedback->adding(*file.item);
    result.bytes_in += static_cast<uint64_t>(file.item->status.size);
    ++result.files;
    if (feedback) feedback->progress(result.bytes_in, total);
  };
  const auto failure = [&] { return write_failure(options.output, out); };
  return write_solid_files(writer, files, settings, write_single, written, failure);
}

pack_error write_archive(const pack_options& options, const std::vector<source_item>& items, file_sink& out,
                         pack_feedback* feedback, pack_result& result) {
  const bool magic = layout_holds_times_and_attributes(options.format);
  sfx_writer sfx(out);
  if (!options.stub.empty()) {
    file_source stub;
    if (!stub.open(options.stub)) return pack_failure(options.stub, "cannot read the stub", errno, pack_advice::readable_stub);
    const write_status status = sfx.write_executable_part(stub);
    if (status == write_status::source_failed)
      return pack_failure(options.stub, "cannot read the stub", errno, pack_advice::readable_stub);
    if (status != write_status::ok) return write_failure(options.output, out);
    result.stub_bytes = static_cast<uint64_t>(out.size());
  }
  archive_writer writer(out, options.format, options.name_encoding);
  if (writer.begin(std::string(), install_header_records(options)) != write_status::ok)
    return write_failure(options.output, out);

  if (options.method == method_lzma && !options.store) {
    if (pack_error error = write_solid_archive(writer, items, options, out, feedback, result)) return error;
    if (!options.stub.empty() && sfx.finish() != write_status::ok) return write_failure(options.output, out);
    result.bytes_out = static_cast<uint64_t>(out.size());
    return pack_error();
  }
  std::unique_ptr<entry_encoder> encoder;
  if (options.store)
    encoder = std::make_unique<stored_encoder>();
  else
    encoder = std::make_unique<zar_entry_encoder>(options.workers);

  uint64_t total = 0;
  for (const source_item& item : items)
    if (!item.is_directory && !item.is_link) total += static_cast<uint64_t>(item.status.size);
  for (const source_item& item : items) {
    const entry_info info = info_of(item, magic);
    if (feedback) feedback->adding(item);
    if (item.is_directory) {
      if (writer.add_directory(info) != write_status::ok) return write_failure(options.output, out);
      ++result.folders;
    } else if (item.is_link) {
      if (writer.add_link(info) != write_status::ok) return write_failure(options.output, out);
      ++result.links;
    } else {
      if (pack_error error =
              add_file(writer, item, info, *encoder, options.output, out, feedback, result.bytes_in, total))
        return error;
      result.bytes_in += static_cast<uint64_t>(item.status.size);
      ++result.files;
    }
  }
  if (!options.stub.empty() && sfx.finish() != write_status::ok) return write_failure(options.output, out);
  result.bytes_out = static_cast<uint64_t>(out.size());
  return pack_error();
}

// Closes the finished file and renames it over the output.
pack_error commit(const pack_options& options, const output_place& place, const folder_handle& folder,
                  file_sink& out, const std::string& temporary) {
  if (!options.stub.empty()) out.make_executable();
  if (!out.close()) return write_failure(options.output, out);
  if (!folder.rename(system_name(temporary), system_name(place.name)))
    return pack_failure(options.output, "cannot rename the finished file into place", errno,
                        pack_advice::check_output_folder_nothing_kept);
  return pack_error();
}

}  // namespace

bool name_round_trips(const std::string& stored_path, int name_encoding, bool signature) {
  // Only well-formed UTF-8 comes back the same from every system's name
  // conversion.
  if (utf16_to_utf8(utf8_to_utf16(stored_path)) != stored_path) return false;
  const std::string back = signature ? decode_signature_directory(encode_signature_text(stored_path, false))
                                     : decode_stored_text(encode_stored_path(stored_path, name_encoding), name_encoding);
  return back == stored_path;
}

std::string storage_problem(const std::string& stored_path, bool is_directory, const pack_options& options,
                            const std::string* link_target, pack_advice* advice) {
  pack_advice ignored;
  pack_advice& told = advice ? *advice : ignored;
  const bool magic = options.format == magic_format;
  if (!name_round_trips(stored_path, options.name_encoding, !magic))
    return name_problem(stored_path, options.name_encoding, !magic, told);
  // A link's target is stored as names are, in Shift-JIS in the signature
  // format.
  const int target_encoding = layout_name_encoding(options.format, options.name_encoding);
  if (link_target && !name_round_trips(*link_target, target_encoding, false))
    return "its link target: " + name_problem(*link_target, target_encoding, false, told);
  // The header with every record the packer may give it: its lengths are
  // 16-bit fields.
  entry_info info;
  info.name = path_file_name(stored_path);
  info.directory = path_directory(stored_path);
  info.permissions = 0;
  if (link_target) info.link_target = *link_target;
  if (layout_holds_times_and_attributes(options.format)) {
    info.creation_time = info.access_time = 0;
    if (!is_directory) info.attributes = 0;
  }
  std::string bytes;
  const bool fits = magic ? encode_header(build_magic_header(info, is_directory, options.name_encoding, 0), bytes)
                          : encode_header(build_signature_header(info, is_directory, 0), bytes);
  if (!fits) return "the path is too long for the archive (its entry header would pass 65,535 bytes)";
  return std::string();
}

pack_result pack(const pack_options& given, pack_feedback* feedback) {
  pack_result result;
  source_listing listing;
  collect_sources(given.roots, given.walk, listing);
  if (feedback) {
    for (const pack_error& warning : listing.warnings) feedback->warning(warning);
  }
  std::vector<pack_error>& problems = result.problems;
  problems = listing.problems;

  pack_options options = given;
  options.name_encoding = choose_name_encoding(given, listing.items);
  options.encoding_by_names = false;
  result.name_encoding = options.name_encoding;
  check_items(listing.items, options, problems);
  if (options.windows_names) check_windows_names(listing.items, problems);
  check_install(options, listing.items, problems);
  folder_handle folder;
  const output_place place = place_of_output(options);
  check_output(options, listing.items, place, folder, problems);
  if (!options.stub.empty())
    if (pack_error error = check_stub(options)) problems.push_back(error);
  if (!problems.empty()) return result;

  file_sink out;
  std::string temporary;
  if (pack_error error = create_temporary(options.output, place, folder, out, temporary)) {
    problems.push_back(error);
    return result;
  }
  pack_error error = write_archive(options, listing.items, out, feedback, result);
  if (!error) error = commit(options, place, folder, out, temporary);
  if (error) {
    out.close();
    folder.remove(system_name(temporary));
    problems.push_back(error);
  }
  folder_handle::forget_on_interrupt();
  return result;
}

}  // namespace zark
