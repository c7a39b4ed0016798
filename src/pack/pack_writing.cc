#include "pack/pack_writing.h"

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "codec/zar_entry_encoder.h"
#include "pack/install_checks.h"
#include "pack/output_checks.h"
#include "pack/pack_output.h"
#include "pack/solid_packer.h"
#include "pack/source_tree.h"
#include "writer/archive_writer.h"

namespace zark {

namespace {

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

// The sum of the files' sizes, for the progress.
uint64_t file_bytes(const pack_plan& plan) {
  uint64_t total = 0;
  for (const planned_entry& entry : plan.entries)
    if (!entry.item->is_directory && !entry.item->is_link) total += static_cast<uint64_t>(entry.item->status.size);
  return total;
}

// A folder or a link: a header alone.
pack_error add_without_data(archive_writer& writer, const planned_entry& entry, const std::string& output,
                            const file_sink& out, pack_result& result) {
  const bool folder = entry.item->is_directory;
  if ((folder ? writer.add_directory(entry.header) : writer.add_link(entry.header)) != write_status::ok)
    return write_failure(output, out);
  ++(folder ? result.folders : result.links);
  return pack_error();
}

// One file's data into the archive: opened once, checked to be the file
// the walk found, read to the size the walk found.
pack_error add_file(archive_writer& writer, const source_item& item, const entry_header& header,
                    entry_encoder& encoder, const std::string& output, const file_sink& out, pack_feedback* feedback,
                    uint64_t before, uint64_t total) {
  file_source file;
  if (pack_error error = open_found_file(item, file)) return error;
  sized_source source(file, static_cast<uint64_t>(item.status.size), feedback, before, total);
  const write_status status = writer.add_file(header, source, encoder);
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
pack_error write_solid_entries(archive_writer& writer, const pack_plan& plan, const pack_options& options,
                               const file_sink& out, pack_feedback* feedback, pack_result& result) {
  std::vector<solid_file> files;
  for (const planned_entry& entry : plan.entries) {
    const source_item& item = *entry.item;
    if (!item.is_directory && !item.is_link) {
      files.push_back({&item, &entry.header});
      continue;
    }
    if (feedback) feedback->adding(item);
    if (pack_error error = add_without_data(writer, entry, options.output, out, result)) return error;
  }
  const uint64_t total = file_bytes(plan);
  order_solid_files(files);
  solid_settings settings;
  settings.level = options.level;
  settings.workers = options.workers;
  const auto write_single = [&](const solid_file& file, entry_encoder& encoder) {
    return add_file(writer, *file.item, *file.header, encoder, options.output, out, feedback, result.bytes_in,
                    total);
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

// Every entry in the order of the walk, each file's data through `encoder`.
pack_error write_entries(archive_writer& writer, const pack_plan& plan, const pack_options& options,
                         entry_encoder& encoder, const file_sink& out, pack_feedback* feedback, pack_result& result) {
  const uint64_t total = file_bytes(plan);
  for (const planned_entry& entry : plan.entries) {
    const source_item& item = *entry.item;
    if (feedback) feedback->adding(item);
    if (item.is_directory || item.is_link) {
      if (pack_error error = add_without_data(writer, entry, options.output, out, result)) return error;
      continue;
    }
    if (pack_error error =
            add_file(writer, item, entry.header, encoder, options.output, out, feedback, result.bytes_in, total))
      return error;
    result.bytes_in += static_cast<uint64_t>(item.status.size);
    ++result.files;
  }
  return pack_error();
}

// The stub and its check value in front of the archive.
pack_error write_stub(const pack_options& options, sfx_writer& sfx, const file_sink& out, pack_result& result) {
  file_source stub;
  if (!stub.open(options.stub)) return pack_failure(options.stub, "cannot read the stub", errno, pack_advice::readable_stub);
  const write_status status = sfx.write_executable_part(stub);
  if (status == write_status::source_failed)
    return pack_failure(options.stub, "cannot read the stub", stub.system_reason(), pack_advice::readable_stub);
  if (status != write_status::ok) return write_failure(options.output, out);
  result.stub_bytes = static_cast<uint64_t>(out.size());
  return pack_error();
}

}  // namespace

pack_error write_archive(const pack_options& options, const pack_plan& plan, file_sink& out, pack_feedback* feedback,
                         pack_result& result) {
  sfx_writer sfx(out);
  if (!options.stub.empty())
    if (pack_error error = write_stub(options, sfx, out, result)) return error;
  archive_writer writer(out, options.format, options.name_encoding);
  if (writer.begin(std::string(), install_header_records(options)) != write_status::ok)
    return write_failure(options.output, out);
  pack_error error;
  if (options.method == method_lzma && !options.store) {
    // Readers of solid groups read header blocks too.
    writer.pack_headers(options.level);
    error = write_solid_entries(writer, plan, options, out, feedback, result);
  } else if (options.store) {
    stored_encoder encoder;
    error = write_entries(writer, plan, options, encoder, out, feedback, result);
  } else {
    zar_entry_encoder encoder(options.workers);
    error = write_entries(writer, plan, options, encoder, out, feedback, result);
  }
  if (error) return error;
  if (writer.finish() != write_status::ok) return write_failure(options.output, out);
  if (!options.stub.empty() && sfx.finish() != write_status::ok) return write_failure(options.output, out);
  result.bytes_out = static_cast<uint64_t>(out.size());
  return pack_error();
}

}  // namespace zark
