#include "writer/packer.h"

#include <cerrno>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_handle.h"
#include "archive/stored_names.h"
#include "support/file_handle.h"
#include "support/names.h"
#include "support/paths.h"
#include "writer/archive_writer.h"
#include "writer/source_tree.h"
#include "writer/zar_entry_encoder.h"

namespace zark {

namespace {

int32_t clamp_time(int64_t seconds) {
  if (seconds < INT32_MIN) return INT32_MIN;
  if (seconds > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(seconds);
}

constexpr uint64_t max_entry_size = largest_field_value;

// Status of the file at `path` with the system's identity of it, which a
// status query by path does not give everywhere; false when it cannot be
// opened.
bool identity_of(const std::string& path, file_status& status) {
  file_source file;
  if (!file.open(path)) return false;
  file.status(&status);
  return true;
}

bool same_file(const file_status& a, const file_status& b) {
  return a.file_index != 0 && a.device == b.device && a.file_index == b.file_index;
}

// A file's data, held to the size its status gave when the walk found it:
// one byte more is enough to see that it grew, so a file that keeps growing
// is not read for ever.
class sized_source final : public data_source {
 public:
  sized_source(file_source& file, uint64_t expected) : file_(file), expected_(expected) {}

  int read(void* buffer, uint32_t count) override {
    const uint64_t room = expected_ + 1 - done_;
    if (count > room) count = static_cast<uint32_t>(room);
    if (count == 0) return 0;
    const int got = file_.read(buffer, count);
    if (got < 0) reason_ = errno;
    else done_ += static_cast<uint64_t>(got);
    return got;
  }

  int64_t expected_size() const override { return static_cast<int64_t>(expected_); }
  bool changed() const { return done_ != expected_; }
  int system_reason() const { return reason_; }

 private:
  file_source& file_;
  uint64_t expected_;
  uint64_t done_ = 0;
  int reason_ = 0;
};

entry_info info_of(const source_item& item, bool magic) {
  entry_info info;
  info.name = path_file_name(item.stored_path);
  info.directory = path_directory(item.stored_path);
  info.write_time = clamp_time(item.status.modification_time);
  if (magic) {
    info.access_time = clamp_time(item.status.access_time);
    if (item.status.has_creation_time) info.creation_time = clamp_time(item.status.creation_time);
    // A read-only directory would keep the extractor from filling it.
    if (!item.is_directory)
      info.attributes = attribute_archive | (item.status.is_read_only ? attribute_read_only : 0);
  }
  return info;
}

// The output, when it exists, among the inputs: named itself, it is
// refused, since packing would replace the input; met in a directory being
// packed, it is left out, as zip does, so that an archive of "." can be
// written inside ".". Files are the same when the system says so (device
// and file number); only those of the output's size and time are opened to
// ask.
pack_error leave_out_output(const std::string& output, std::vector<source_item>& items) {
  file_status out;
  if (stat_path(output, &out) != 0 || !is_regular_file(out)) return pack_error();
  if (!identity_of(output, out)) return pack_error();
  for (size_t i = 0; i < items.size();) {
    const source_item& item = items[i];
    file_status status;
    const bool same = !item.is_directory && item.status.size == out.size &&
                      item.status.modification_time == out.modification_time && identity_of(item.path, status) &&
                      same_file(status, out);
    if (!same) {
      ++i;
      continue;
    }
    if (item.given) return pack_failure(item.path, "is the output; packing it would replace it");
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return pack_error();
}

// Everything that can be known before writing: a refused file costs no time
// and leaves nothing behind.
pack_error check_items(const std::vector<source_item>& items, const pack_options& options) {
  for (const source_item& item : items) {
    const std::string problem = storage_problem(item.stored_path, item.is_directory, options);
    if (!problem.empty()) return pack_failure(item.path, problem);
    if (!item.is_directory && static_cast<uint64_t>(item.status.size) > max_entry_size)
      return pack_failure(item.path, "larger than 4 GiB - 1 byte, the most one entry can hold");
  }
  return pack_error();
}

pack_error open_stub(const std::string& path, file_source& stub) {
  if (path.empty()) return pack_error();
  file_status status;
  if (stat_path(path, &status) != 0) return pack_failure(path, "cannot read the stub", errno);
  if (is_directory(status)) return pack_failure(path, "the stub is not a file");
  // The archive's offset in the trailer is a 32-bit field.
  if (static_cast<uint64_t>(status.size) > max_entry_size - stored_crc_length)
    return pack_failure(path, "the stub is too large (4 GiB or more)");
  if (!stub.open(path)) return pack_failure(path, "cannot read the stub", errno);
  return pack_error();
}

// A new file beside the output, so that the rename stays on one file
// system: OUT.zark-tmp, or with a number when that name is taken. An
// existing file of that name is never opened, a link there never followed.
pack_error create_temporary(const std::string& output, file_sink& out, std::string& temporary) {
  constexpr int attempts = 1000;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    temporary = output + ".zark-tmp" + (attempt == 0 ? std::string() : "." + std::to_string(attempt));
    if (out.create(temporary)) return pack_error();
    if (errno != EEXIST) break;
  }
  const int reason = errno;
  temporary.clear();
  return pack_failure(output, "cannot create the output", reason);
}

pack_error write_failure(const std::string& output, const file_sink& out) {
  return pack_failure(output, "write error", out.system_reason());
}

// One file's data into the archive.
pack_error add_file(archive_writer& writer, const source_item& item, const entry_info& info,
                    entry_encoder& encoder, const std::string& output, const file_sink& out) {
  file_source file;
  if (!file.open(item.path)) return pack_failure(item.path, "cannot read", errno);
  sized_source source(file, static_cast<uint64_t>(item.status.size));
  const write_status status = writer.add_file(info, source, encoder);
  if (status == write_status::source_failed) return pack_failure(item.path, "cannot read", source.system_reason());
  if (source.changed()) return pack_failure(item.path, "changed size while it was read");
  // The header was found to fit before: a refusal now is about the data,
  // which did not shrink.
  if (status == write_status::too_large)
    return pack_failure(item.path, "its stored data would pass 4 GiB - 1 byte, the most one entry can hold");
  if (status != write_status::ok) return write_failure(output, out);
  return pack_error();
}

pack_error write_archive(const pack_options& options, const std::vector<source_item>& items, file_source& stub,
                         file_sink& out, pack_progress progress, void* progress_data) {
  const bool magic = options.format == magic_format;
  sfx_writer sfx(out);
  if (!options.stub.empty()) {
    const write_status status = sfx.write_executable_part(stub);
    if (status == write_status::source_failed) return pack_failure(options.stub, "cannot read the stub", errno);
    if (status != write_status::ok) return write_failure(options.output, out);
  }
  archive_writer writer(out, options.format, options.name_encoding);
  if (writer.begin() != write_status::ok) return write_failure(options.output, out);

  std::unique_ptr<entry_encoder> encoder;
  if (options.store)
    encoder = std::make_unique<stored_encoder>();
  else
    encoder = std::make_unique<zar_entry_encoder>();

  uint64_t bytes = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const source_item& item = items[i];
    const entry_info info = info_of(item, magic);
    if (item.is_directory) {
      if (writer.add_directory(info) != write_status::ok) return write_failure(options.output, out);
    } else {
      if (pack_error error = add_file(writer, item, info, *encoder, options.output, out)) return error;
      bytes += static_cast<uint64_t>(item.status.size);
    }
    if (progress) progress(i + 1, items.size(), bytes, progress_data);
  }
  if (!options.stub.empty() && sfx.finish() != write_status::ok) return write_failure(options.output, out);
  return pack_error();
}

// Closes the finished file and renames it over the output.
pack_error commit(const pack_options& options, file_sink& out, const std::string& temporary) {
  if (!out.close()) return write_failure(options.output, out);
  if (!options.stub.empty()) make_executable(temporary);
  if (!rename_path(temporary, options.output))
    return pack_failure(options.output, "cannot rename the finished file into place", errno);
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

std::string storage_problem(const std::string& stored_path, bool is_directory, const pack_options& options) {
  const bool magic = options.format == magic_format;
  if (!name_round_trips(stored_path, options.name_encoding, !magic))
    return "the name cannot be stored unchanged in the chosen encoding";
  // The header with every record the packer may give it: its lengths are
  // 16-bit fields.
  entry_info info;
  info.name = path_file_name(stored_path);
  info.directory = path_directory(stored_path);
  if (magic) {
    info.creation_time = info.access_time = 0;
    if (!is_directory) info.attributes = 0;
  }
  std::string bytes;
  const bool fits = magic ? encode_header(build_magic_header(info, is_directory, options.name_encoding, 0), bytes)
                          : encode_header(build_signature_header(info, is_directory, 0), bytes);
  if (!fits) return "the path is too long for the archive (its entry header would pass 65,535 bytes)";
  return std::string();
}

pack_error pack(const pack_options& options, pack_progress progress, void* progress_data) {
  std::vector<source_item> items;
  if (pack_error error = collect_sources(options.paths, items)) return error;
  if (pack_error error = check_items(items, options)) return error;
  if (pack_error error = leave_out_output(options.output, items)) return error;
  file_source stub;
  if (pack_error error = open_stub(options.stub, stub)) return error;

  file_sink out;
  std::string temporary;
  if (pack_error error = create_temporary(options.output, out, temporary)) return error;
  pack_error error = write_archive(options, items, stub, out, progress, progress_data);
  if (!error) error = commit(options, out, temporary);
  if (error) {
    out.close();
    remove_path(temporary);
  }
  return error;
}

}  // namespace zark
