#include "extract/entry_io.h"

#include <cerrno>

#include "support/crc32.h"
#include "codec/method.h"
#include "support/names.h"
#include "support/paths.h"
#include "support/platform.h"

namespace zark {

namespace {

void report_progress(transfer_context* t) {
  if (t->progress == nullptr) return;
  unsigned value = 1000;
  if (t->consumed < t->compressed_size)
    value = static_cast<unsigned>(static_cast<double>(t->consumed) / t->compressed_size * 1000.0);
  t->progress(value, t->progress_data);
}

int read_entry_data(void* buffer, uint32_t count, void* context) {
  auto* t = static_cast<transfer_context*>(context);
  if (count > t->compressed_size - t->consumed) count = t->compressed_size - t->consumed;
  if (count == 0) return 0;
  const int n = platform::read_file(t->archive_file->fd, buffer, count);
  if (n != -1) t->consumed += static_cast<uint32_t>(n);
  return n;
}

int write_entry_data(const void* buffer, uint32_t count, void* context) {
  auto* t = static_cast<transfer_context*>(context);
  crc32_update(t->crc, buffer, count);
  const int written = platform::write_file(t->output_fd, buffer, count);
  report_progress(t);
  return written >= 0 && static_cast<uint32_t>(written) == count;
}

int check_entry_data(const void* buffer, uint32_t count, void* context) {
  auto* t = static_cast<transfer_context*>(context);
  crc32_update(t->crc, buffer, count);
  report_progress(t);
  return 1;
}

// Runs the entry's method over its stored data with the given write
// callback; `created` tells whether the method state could be made.
error_code decode_entry(archive_handle* archive, const archive_entry& entry, transfer_context& t,
                        write_callback write, bool& created) {
  created = false;
  t.archive_file = &archive->file;
  t.compressed_size = entry.compressed_size;
  t.consumed = 0;
  crc32_init(t.crc);
  archive->file.seek(entry.header_offset + entry.header_length, 0);
  const method_table* method = find_method(entry.method);
  if (method == nullptr) return not_supported;
  method_handle handle = nullptr;
  const error_code made = method->create(&handle);
  if (made != ok) return made;
  created = true;
  if (t.progress) t.progress(0, t.progress_data);
  const error_code result = method->run(handle, read_entry_data, write, &t);
  if (t.progress && entry.compressed_size == 0) t.progress(1000, t.progress_data);
  method->destroy(handle);
  return result;
}

}  // namespace

error_code extract_entry(archive_handle* archive, const archive_entry& entry, std::string output_path,
                         progress_callback progress, void* progress_data) {
  if (!is_valid_handle(archive)) return invalid_handle;
  if (output_path.empty()) output_path = join_path(entry.directory, entry.name);

  if (entry.is_directory) {
    // A directory that is already there is no failure: extracting the same
    // archive twice in one place must work. Its attributes still apply.
    if (!make_directory(output_path)) {
      file_status status;
      if (stat_path(output_path, &status) != 0 || (status.mode & platform::mode_directory) == 0)
        return cannot_write;
    }
    if (entry.optional_fields & has_attributes)
      platform::set_file_attributes(to_system_path(output_path), entry.attributes);
    return ok;
  }

  file_handle output;
  if (!output.open(output_path,
                   platform::open_read_write | platform::open_create_file | platform::open_truncate |
                       platform::open_binary,
                   platform::share_deny_read_write, platform::permission_read | platform::permission_write))
    return error_from_errno(errno);

  auto fail = [&](error_code code) {
    output.close();
    remove_path(output_path);
    return code;
  };

  if (!output.reserve(entry.original_size)) return fail(output_no_space);

  transfer_context t;
  t.output_fd = output.fd;
  t.progress = progress;
  t.progress_data = progress_data;
  bool created = false;
  const error_code result = decode_entry(archive, entry, t, write_entry_data, created);
  if (result != ok) return fail(result);
  if (~t.crc != entry.crc32) return fail(crc_error);

  const int32_t creation = entry.creation_time;
  const int32_t access = entry.access_time;
  output.set_times(entry.write_time, (entry.optional_fields & has_creation_time) ? &creation : nullptr,
                   (entry.optional_fields & has_access_time) ? &access : nullptr);
  output.close();
  if (entry.optional_fields & has_attributes)
    platform::set_file_attributes(to_system_path(output_path), entry.attributes);
  return ok;
}

error_code test_entry(archive_handle* archive, const archive_entry& entry, progress_callback progress,
                      void* progress_data) {
  if (!is_valid_handle(archive)) return invalid_handle;
  transfer_context t;
  t.progress = progress;
  t.progress_data = progress_data;
  bool created = false;
  const error_code result = decode_entry(archive, entry, t, check_entry_data, created);
  if (!created) return result;
  if (result != ok) return crc_error;
  return ~t.crc == entry.crc32 ? ok : crc_error;
}

}  // namespace zark
