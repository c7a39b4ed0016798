#include "writer/packer.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "archive/archive_handle.h"
#include "archive/archive_reader.h"
#include "support/names.h"
#include "support/paths.h"
#include "support/platform.h"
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

// Windows attribute bits of a stored file.
constexpr uint32_t attribute_read_only = 0x01;
constexpr uint32_t attribute_archive = 0x20;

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

std::string message_of(error_code code) { return error_message(code); }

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

bool pack(const pack_options& options, std::string& error, pack_progress progress, void* progress_data) {
  std::vector<source_item> items;
  if (!collect_sources(options.paths, items, error)) return false;
  const bool magic = options.format == magic_format;
  // Everything that can be known before writing is checked first: a
  // refused file costs no time and leaves nothing behind.
  for (const source_item& item : items) {
    const std::string problem = storage_problem(item.stored_path, item.is_directory, options);
    if (!problem.empty()) {
      error = shown_path(item.path) + ": " + problem;
      return false;
    }
    if (!item.is_directory && static_cast<uint64_t>(item.status.size) > 0xFFFFFFFFu) {
      error = shown_path(item.path) + ": larger than 4 GiB - 1 byte, the most one entry can hold";
      return false;
    }
  }
  file_source stub;
  if (!options.stub.empty()) {
    file_status status;
    if (stat_path(options.stub, &status) != 0) {
      error = shown_path(options.stub) + ": cannot read the stub (" + std::strerror(errno) + ")";
      return false;
    }
    if ((status.mode & platform::mode_directory) != 0) {
      error = shown_path(options.stub) + ": the stub is not a file";
      return false;
    }
    // The archive's offset in the trailer is a 32-bit field.
    if (static_cast<uint64_t>(status.size) > 0xFFFFFFFFu - 4) {
      error = shown_path(options.stub) + ": the stub is too large (4 GiB or more)";
      return false;
    }
    if (!stub.open(options.stub)) {
      error = shown_path(options.stub) + ": cannot read the stub (" + std::strerror(errno) + ")";
      return false;
    }
  }

  // The temporary file stands beside the output, so the rename stays on one
  // file system.
  const std::string shown_output = shown_path(options.output);
  const std::string temporary = options.output + ".zark-tmp";
  file_sink out;
  if (!out.open(temporary)) {
    error = shown_output + ": cannot create the output (" + std::strerror(errno) + ")";
    return false;
  }
  auto fail = [&](const std::string& message) {
    error = message;
    out.close();
    remove_path(temporary);
    return false;
  };

  sfx_writer sfx(out);
  if (!options.stub.empty()) {
    const error_code r = sfx.write_executable_part(stub);
    if (r == unknown_error)
      return fail(shown_path(options.stub) + ": cannot read the stub (" + std::strerror(errno) + ")");
    if (r != ok) return fail(shown_output + ": write error (" + message_of(r) + ")");
  }

  archive_writer writer(out, options.format, options.name_encoding);
  error_code r = writer.begin();
  if (r != ok) return fail(shown_output + ": write error (" + message_of(r) + ")");

  std::unique_ptr<entry_encoder> encoder;
  if (options.store)
    encoder = std::make_unique<stored_encoder>();
  else
    encoder = std::make_unique<zar_entry_encoder>();

  uint64_t bytes = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const source_item& item = items[i];
    const std::string shown = shown_path(item.path);
    const entry_info info = info_of(item, magic);
    if (item.is_directory) {
      r = writer.add_directory(info);
    } else {
      file_source source;
      if (!source.open(item.path)) return fail(shown + ": cannot read (" + std::strerror(errno) + ")");
      r = writer.add_file(info, source, *encoder);
      bytes += static_cast<uint64_t>(item.status.size);
    }
    // The header was found to fit above: a refusal now is about the data,
    // a file that grew while it was read or data that did not shrink.
    if (r == invalid_parameter)
      return fail(shown + ": its stored data would pass 4 GiB - 1 byte, the most one entry can hold");
    if (r == unknown_error) return fail(shown + ": cannot read (" + std::strerror(errno) + ")");
    if (r != ok) return fail(shown_output + ": write error (" + message_of(r) + ")");
    if (progress) progress(i + 1, items.size(), bytes, progress_data);
  }
  if (!options.stub.empty()) {
    r = sfx.finish();
    if (r != ok) return fail(shown_output + ": write error (" + message_of(r) + ")");
  }
  if (!out.close()) {
    remove_path(temporary);
    error = shown_output + ": write error";
    return false;
  }
  if (!options.stub.empty()) make_executable(temporary);
  if (!rename_path(temporary, options.output)) {
    error = shown_output + ": cannot rename the finished file into place (" + std::strerror(errno) + ")";
    remove_path(temporary);
    return false;
  }
  return true;
}

}  // namespace zark
