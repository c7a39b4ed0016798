#include "pack/solid_packer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <tuple>

#include "support/crc32.h"
#include "support/file_handle.h"
#include "support/paths.h"
#include "codec/lzma_encoder.h"
#include "writer/writer_io.h"

namespace zark {

namespace {

constexpr uint32_t read_piece = 1u << 20;

uint64_t size_of(const solid_file& file) { return static_cast<uint64_t>(file.item->status.size); }

// The extension of a stored path's last component, in lower case; empty
// without one.
std::string extension_of(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::string();
  std::string extension = name.substr(dot + 1);
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

bool fits_a_group(const solid_file& file) {
  const uint64_t size = size_of(file);
  return size != 0 && size <= solid_group_bound;
}

// How many groups a run of `total` bytes of alike files is cut into.
uint64_t groups_for(uint64_t total) {
  uint64_t count = (total + solid_group_bound - 1) / solid_group_bound;
  if (count < 2 && total > solid_split_size) count = 2;
  if (count > 1 && count % 2 != 0) ++count;
  return count;
}

// Cuts the run [begin, end) into groups of about equal input, each file
// ending the group in which its middle falls, none past the bound.
void plan_run(const std::vector<solid_file>& files, size_t begin, size_t end, std::vector<solid_unit>& units) {
  uint64_t left = 0;
  for (size_t i = begin; i < end; ++i) left += size_of(files[i]);
  uint64_t groups_left = groups_for(left);
  for (size_t i = begin; i < end;) {
    const uint64_t target = left / groups_left;
    solid_unit unit{i, i, true};
    uint64_t total = 0;
    while (unit.end < end) {
      const uint64_t next_size = size_of(files[unit.end]);
      if (total + next_size > solid_group_bound || (total != 0 && total + next_size / 2 > target)) break;
      total += next_size;
      ++unit.end;
    }
    units.push_back(unit);
    left -= total;
    if (groups_left > 1) --groups_left;
    i = unit.end;
  }
}

}  // namespace

std::vector<solid_unit> plan_solid_units(const std::vector<solid_file>& files) {
  std::vector<solid_unit> units;
  for (size_t i = 0; i < files.size();) {
    if (!fits_a_group(files[i])) {
      units.push_back({i, i + 1, false});
      ++i;
      continue;
    }
    // A run of files of one kind that groups take.
    size_t end = i + 1;
    while (end < files.size() && fits_a_group(files[end]) && files[end].is_program() == files[i].is_program()) ++end;
    plan_run(files, i, end, units);
    i = end;
  }
  return units;
}

namespace {

// One group's coding, done on a worker or on the calling thread.
struct group_job {
  const solid_unit* unit = nullptr;
  std::string stream;
  std::vector<uint32_t> sizes;
  std::vector<uint32_t> crcs;
  pack_error error;
};

// Reads a file of the group into the encoder, held to the size the walk
// found, and checks that it is the file the walk found.
pack_error encode_file(const solid_file& file, lzma_encoder& encoder, std::vector<uint8_t>& buffer, group_job& job) {
  const source_item& item = *file.item;
  file_source source;
  if (pack_error error = open_found_file(item, source)) return error;
  const uint64_t expected = size_of(file);
  uint64_t done = 0;
  uint32_t crc;
  crc32_init(crc);
  for (;;) {
    // One byte more than expected is enough to see that the file grew.
    const uint64_t room = expected + 1 - done;
    const uint32_t want = room < read_piece ? static_cast<uint32_t>(room) : read_piece;
    const int64_t got = read_full(source, buffer.data(), want);
    if (got < 0) return pack_failure(item.path, "cannot read", errno, pack_advice::check_file_or_exclude);
    if (got == 0) break;
    done += static_cast<uint64_t>(got);
    if (done > expected) break;
    crc32_update(crc, buffer.data(), static_cast<uint32_t>(got));
    if (!encoder.encode(buffer.data(), static_cast<size_t>(got), false, &job.stream))
      return pack_failure(item.path, "cannot compress: out of memory", 0, pack_advice::fewer_threads_or_lower_level);
  }
  if (done != expected)
    return pack_failure(item.path, "changed size while it was read", 0,
                        pack_advice::pack_when_file_still_or_exclude);
  job.sizes.push_back(static_cast<uint32_t>(expected));
  job.crcs.push_back(~crc);
  return pack_error();
}

struct coding_context {
  const std::vector<solid_file>* files;
  int level;
  group_job* jobs;  // indexed by job number % depth
  uint32_t depth;
  std::vector<const solid_unit*> groups;
};

void encode_group(const coding_context& c, group_job& job) {
  const solid_unit& unit = *job.unit;
  const std::vector<solid_file>& files = *c.files;
  uint64_t total = 0;
  for (size_t i = unit.begin; i < unit.end; ++i) total += size_of(files[i]);
  std::vector<uint8_t> buffer;
  lzma_encoder encoder;
  try {
    buffer.resize(read_piece);
    job.stream.reserve(static_cast<size_t>(total / 2));
  } catch (const std::bad_alloc&) {
  }
  if (buffer.empty() || !encoder.start(c.level, files[unit.begin].is_program(), lzma_input::group, total, &job.stream)) {
    job.error = pack_failure(files[unit.begin].item->path, "cannot compress: out of memory", 0,
                             pack_advice::fewer_threads_or_lower_level);
    return;
  }
  for (size_t i = unit.begin; i < unit.end; ++i)
    if ((job.error = encode_file(files[i], encoder, buffer, job))) return;
  if (!encoder.encode(nullptr, 0, true, &job.stream))
    job.error = pack_failure(files[unit.begin].item->path, "cannot compress: out of memory", 0,
                             pack_advice::fewer_threads_or_lower_level);
}

void encode_job(void* context, uint64_t job, unsigned /*worker*/) {
  auto& c = *static_cast<coding_context*>(context);
  encode_group(c, c.jobs[job % c.depth]);
}

// The threads that code groups at once, by their memory: each holds an
// encoder and its group's stream.
unsigned coding_threads(const solid_settings& settings) {
  if (settings.workers == nullptr) return 1;
  const uint64_t each = lzma_encoder::memory_for(settings.level, lzma_input::group, solid_group_bound) + solid_group_bound;
  return settings.workers->threads_within_budget(solid_encoder_memory, each, worker_pool::max_workers);
}

// Borrows the pool and starts `threads` - 1 workers on it; null when none
// could be had. `started` is their count, the calling thread's number.
worker_pool* start_coding(worker_context& workers, unsigned threads, coding_context& c,
                          std::unique_ptr<worker_lease>& lease, unsigned& started) {
  lease = std::make_unique<worker_lease>(workers);
  worker_pool* pool = lease->pool();
  if (pool != nullptr) started = pool->start(threads - 1, c.depth, encode_job, &c);
  return started != 0 ? pool : nullptr;
}

// A file alone: an empty one stored, a larger one than a group coded as it
// is read.
pack_error write_alone(const solid_file& file, int level, const single_file_writer& write_single) {
  if (size_of(file) == 0) {
    stored_encoder stored;
    return write_single(file, stored);
  }
  lzma_entry_encoder encoder(level, file.is_program(), size_of(file));
  if (pack_error error = write_single(file, encoder)) return error;
  if (encoder.failed())
    return pack_failure(file.item->path, "cannot compress: out of memory", 0, pack_advice::lower_level);
  return pack_error();
}

// The entries of a coded group, each with the header planned for it.
pack_error write_group(archive_writer& writer, const std::vector<solid_file>& files, const group_job& job,
                       const std::function<pack_error()>& write_failure) {
  const solid_unit& unit = *job.unit;
  std::vector<const entry_header*> headers;
  for (size_t i = unit.begin; i < unit.end; ++i) headers.push_back(files[i].header);
  const write_status status = writer.add_group(headers, job.sizes, job.crcs, job.stream);
  if (status == write_status::too_large)
    return pack_failure(files[unit.begin].item->path, "its group's stored data would pass 4 GiB - 1 byte");
  if (status != write_status::ok) return write_failure();
  return pack_error();
}

}  // namespace

void order_solid_files(std::vector<solid_file>& files) {
  std::stable_sort(files.begin(), files.end(), [](const solid_file& a, const solid_file& b) {
    const std::string& path_a = a.item->stored_path;
    const std::string& path_b = b.item->stored_path;
    return std::make_tuple(size_of(a) != 0, a.is_program(), extension_of(path_file_name(path_a)), path_file_name(path_a),
                           path_directory(path_a)) <
           std::make_tuple(size_of(b) != 0, b.is_program(), extension_of(path_file_name(path_b)), path_file_name(path_b),
                           path_directory(path_b));
  });
}

pack_error write_solid_files(archive_writer& writer, const std::vector<solid_file>& files,
                             const solid_settings& settings, const single_file_writer& write_single,
                             const file_written& written, const std::function<pack_error()>& write_failure) {
  const std::vector<solid_unit> units = plan_solid_units(files);
  coding_context c;
  c.files = &files;
  c.level = settings.level;
  for (const solid_unit& unit : units)
    if (unit.is_group) c.groups.push_back(&unit);
  // The workers code the groups ahead, the calling thread helping while it
  // waits; with no pool it codes each group in its turn.
  const unsigned threads = coding_threads(settings);
  c.depth = threads + 1;
  std::unique_ptr<group_job[]> jobs(new group_job[c.depth]);
  c.jobs = jobs.get();
  std::unique_ptr<worker_lease> lease;
  unsigned started = 0;
  worker_pool* pool = threads > 1 && c.groups.size() > 1 ? start_coding(*settings.workers, threads, c, lease, started)
                                                        : nullptr;
  uint64_t posted = 0;
  auto post_more = [&](uint64_t through) {
    while (pool != nullptr && posted < c.groups.size() && posted < through) {
      group_job& job = c.jobs[posted % c.depth];
      job = group_job();
      job.unit = c.groups[posted];
      pool->post();
      ++posted;
    }
  };
  post_more(c.depth);

  uint64_t next_group = 0;
  for (const solid_unit& unit : units) {
    if (!unit.is_group) {
      if (pack_error error = write_alone(files[unit.begin], settings.level, write_single)) return error;
      written(files[unit.begin]);
      continue;
    }
    group_job& job = c.jobs[next_group % c.depth];
    if (pool != nullptr) {
      pool->await_helping(next_group, started);
    } else {
      job = group_job();
      job.unit = &unit;
      encode_group(c, job);
    }
    if (job.error) return job.error;
    if (pack_error error = write_group(writer, files, job, write_failure)) return error;
    job = group_job();
    ++next_group;
    post_more(next_group + c.depth);
    for (size_t i = unit.begin; i < unit.end; ++i) written(files[i]);
  }
  return pack_error();
}

lzma_entry_encoder::lzma_entry_encoder(int level, bool x86, uint64_t size)
    : level_(level), x86_(x86), size_(size), encoder_(std::make_unique<lzma_encoder>()) {}

lzma_entry_encoder::~lzma_entry_encoder() = default;

uint32_t lzma_entry_encoder::encode(const uint8_t* in, uint32_t size, uint8_t* out) {
  std::string made;
  if (!started_) {
    started_ = true;
    if (!encoder_->start(level_, x86_, lzma_input::file_alone, size_, &made)) failed_ = true;
  }
  taken_ += size;
  if (!failed_ && !encoder_->encode(in, size, taken_ >= size_, &made)) failed_ = true;
  if (failed_ || made.size() > output_capacity()) {
    failed_ = true;
    return 0;
  }
  std::memcpy(out, made.data(), made.size());
  return static_cast<uint32_t>(made.size());
}

}  // namespace zark
