#include "extract/entry_io.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <string>

#include "archive/layout.h"
#include "codec/method.h"
#include "support/crc32.h"
#include "extract/decode_ahead.h"
#include "extract/output_folders.h"
#include "extract/solid_reader.h"
#include "extract/stored_copy.h"
#include "support/names.h"
#include "support/paths.h"
#include "support/unique_name.h"

namespace zark {

namespace {

// `position`: the stored bytes read when the output reported was complete.
void report_progress(transfer_context* t, uint64_t position) {
  if (t->progress == nullptr) return;
  unsigned value = 1000;
  if (position < t->compressed_size)
    value = static_cast<unsigned>(static_cast<double>(position) / static_cast<double>(t->compressed_size) * 1000.0);
  t->progress(value, t->progress_data);
}

int read_entry_data(void* buffer, uint32_t count, void* context) {
  auto* t = static_cast<transfer_context*>(context);
  if (count > t->compressed_size - t->consumed) count = static_cast<uint32_t>(t->compressed_size - t->consumed);
  if (count == 0) return 0;
  const size_t n = t->archive_data->read(buffer, count);
  if (n == 0 && t->archive_data->failed()) return -1;
  t->consumed += n;
  return static_cast<int>(n);
}

// Reports the progress of the output that ends at stored position `end`:
// once; for the stored method once for every step boundary after `first`
// too, as a copy in pieces of one step reports it.
void report_through(transfer_context* t, uint64_t first, uint64_t end) {
  if (t->progress == nullptr) return;
  const uint32_t step = t->progress_step;
  if (step != 0)
    for (uint64_t at = (first / step + 1) * step; at < end; at += step) report_progress(t, at);
  report_progress(t, end);
}

// Takes `count` bytes of output, complete at stored position `position`:
// holds them to the entry's original size, folds them into the CRC-32,
// writes them to t->output when `write` is set and reports progress.
// Nonzero on success. For the stored method each step of the piece counts
// as a write of its own: the steps wholly within the original size are
// taken before the one that runs past it fails the entry, and a write that
// fails is reported up to the step it failed in.
int take_output(transfer_context* t, const void* buffer, uint32_t count, uint64_t position, bool write) {
  position += t->copied;
  const uint32_t step = t->progress_step;
  const uint64_t first = step != 0 ? position - count : position;  // stored position of the first byte
  uint64_t end = position;
  uint32_t take = count;
  const bool oversize = count > t->original_size - t->produced;
  if (oversize) {
    const uint64_t limit = first + (t->original_size - t->produced);
    const uint64_t whole = step != 0 ? limit / step * step : 0;
    take = whole > first ? static_cast<uint32_t>(whole - first) : 0;
    end = first + take;
  }
  if (take > 0 || !oversize) {
    crc32_update(t->crc, buffer, take);
    if (write) {
      const int written = t->output->write(buffer, static_cast<int>(take));
      const uint32_t done = written > 0 ? static_cast<uint32_t>(written) : 0;
      if (done != take) {
        if (step != 0) {
          const uint64_t failed_step_end = (first + done) / step * step + step;
          end = std::min(end, failed_step_end);
        }
        report_through(t, first, end);
        return 0;
      }
    }
    report_through(t, first, end);
    t->produced += take;
  }
  if (oversize) {
    t->oversize = true;
    return 0;
  }
  return 1;
}

int write_entry_data(const void* buffer, uint32_t count, uint64_t position, void* context) {
  return take_output(static_cast<transfer_context*>(context), buffer, count, position, true);
}

int check_entry_data(const void* buffer, uint32_t count, uint64_t position, void* context) {
  return take_output(static_cast<transfer_context*>(context), buffer, count, position, false);
}

void start_transfer(const archive_entry& entry, transfer_context& t) {
  t.compressed_size = entry.compressed_size;
  t.consumed = 0;
  t.original_size = entry.original_size;
  t.produced = 0;
  t.oversize = false;
  t.copied = 0;
  t.progress_step = entry.method == method_stored ? stored_progress_step : 0;
  crc32_init(t.crc);
}

// The progress of a copy by the system: the steps it has completed so far,
// each reported once, as a copy in pieces of one step reports them.
struct copy_progress {
  transfer_context* t;
  uint64_t reported;  // the last step end reported
};

void report_copied(uint64_t copied, void* context) {
  auto& c = *static_cast<copy_progress*>(context);
  if (c.t->progress == nullptr) return;
  const uint32_t step = stored_progress_step;
  for (uint64_t at = c.reported + step; at <= copied; at += step) report_progress(c.t, at);
  c.reported = copied / step * step;
}

// Moves what it can of a large stored entry into the output file inside
// the system (stored_copy.h), with the progress calls, CRC-32 and counts of
// the method's copy. True when that finished the entry, with the method's
// code in `result`; false when the method is to move the rest from where
// the copy stopped (all of it when nothing could be copied). `copied_any`
// tells whether the system copied anything.
bool copy_stored_entry(archive_handle* archive, const archive_entry& entry, transfer_context& t,
                       worker_context& workers, error_code& result, bool& copied_any) {
  assert(t.output != nullptr && entry.method == method_stored);
  const uint32_t step = stored_progress_step;
  const uint64_t limit = system_copy_limit(entry);
  const int64_t data = entry.header_offset + entry.header_length;
  copy_progress progress{&t, 0};
  const stored_copy_result copy =
      copy_stored_data(archive->file, data, *t.output, limit, t.crc, workers, report_copied, &progress);
  copied_any = copy.copied != 0;
  t.consumed = t.produced = copy.copied;
  if (copy.copied == entry.compressed_size || copy.source_ended) {
    // The stored data ends here; the method reports a last piece that
    // ends inside a step too.
    if (copy.copied % step != 0) report_progress(&t, copy.copied);
    result = ok;
    return true;
  }
  t.copied = copy.copied;
  t.archive_data->seek(data + static_cast<int64_t>(copy.copied));
  if (copy.copied != 0) t.output->seek(static_cast<int64_t>(copy.copied), 0);
  return false;
}

// Runs the entry's method over its stored data with the given write
// callback, by `route` (plain, system_copy or worker_blocks); `created`
// tells whether the method state could be made. Returns in `ran` the route
// that ran.
error_code decode_entry(archive_handle* archive, const archive_entry& entry, transfer_context& t,
                        write_callback write, bool& created, worker_context* workers, entry_route route,
                        entry_route& ran) {
  assert(route != entry_route::decoded_ahead);
  assert(route == entry_route::plain || (workers != nullptr && workers->has_second_thread()));
  created = false;
  ran = entry_route::plain;
  if (!archive->data_reader) archive->data_reader = std::make_unique<byte_reader>(archive->file);
  t.archive_data = archive->data_reader.get();
  start_transfer(entry, t);
  t.archive_data->seek(entry.header_offset + entry.header_length);
  const method_table* method = find_method(entry.method);
  if (method == nullptr) return not_supported;
  method_handle handle = nullptr;
  const error_code made = method->create(&handle, route == entry_route::worker_blocks ? workers : nullptr);
  if (made != ok) return made;
  created = true;
  if (t.progress) t.progress(0, t.progress_data);
  error_code result = ok;
  bool finished = false;
  if (route == entry_route::system_copy) {
    bool copied_any = false;
    finished = copy_stored_entry(archive, entry, t, *workers, result, copied_any);
    if (copied_any) ran = entry_route::system_copy;
  }
  if (!finished) result = method->run(handle, read_entry_data, write, &t);
  if (route == entry_route::worker_blocks && method->ran_on_workers(handle))
    ran = entry_route::worker_blocks;
  if (t.progress && entry.compressed_size == 0) t.progress(1000, t.progress_data);
  method->destroy(handle);
  return result;
}

// Reads an entry of a solid group out of its group's stream. Its progress
// counts the entry's own bytes made, as the group's stored bytes are not
// the entry's.
error_code decode_solid_entry(archive_handle* archive, const archive_entry& entry, transfer_context& t,
                              write_callback write, solid_reader* solid) {
  start_transfer(entry, t);
  t.compressed_size = entry.original_size;
  if (t.progress) t.progress(0, t.progress_data);
  std::unique_ptr<solid_reader> own;
  if (solid == nullptr) {
    own = std::make_unique<solid_reader>();
    solid = own.get();
  }
  const error_code result = solid->run(*archive, entry, write, &t);
  if (t.progress && entry.original_size == 0) t.progress(1000, t.progress_data);
  return result;
}

// Hands what the method wrote when the entry was decoded ahead to the write
// callback, as the method's run would have, with the progress calls of
// decode_entry. A chunk recorded without its bytes ran past the original
// size and is refused by the callback before it looks at them.
error_code replay_entry(const archive_entry& entry, const decoded_entry& decoded, transfer_context& t,
                        write_callback write) {
  assert(decoded.chunk_count <= decoded_entry::max_chunks);
  start_transfer(entry, t);
  if (t.progress) t.progress(0, t.progress_data);
  const uint8_t* bytes = decoded.bytes;
  for (uint32_t i = 0; i < decoded.chunk_count; ++i) {
    if (write(bytes, decoded.chunk_size[i], decoded.chunk_position[i], &t) == 0) return output_no_space;
    bytes += decoded.chunk_size[i];
  }
  // Entries decoded ahead have stored data, so no closing call with 1000.
  return decoded.result;
}

// The route `entry` takes: the one choose_route picks, or the one a test
// forces where it can carry the entry.
entry_route pick_route(const archive_entry& entry, const entry_options& options, bool to_file) {
  route_inputs inputs;
  inputs.workers = options.workers;
  inputs.to_file = to_file;
  inputs.decoded = options.decoded != nullptr;
  if (options.forced_route != nullptr)
    return route_applies(*options.forced_route, entry, inputs) ? *options.forced_route : entry_route::plain;
  return choose_route(entry, inputs);
}

// Carries a file entry's bytes by its route into the write callback.
error_code transfer_entry(archive_handle* archive, const archive_entry& entry, transfer_context& t,
                          write_callback write, bool& created, const entry_options& options, bool to_file) {
  const entry_route route = pick_route(entry, options, to_file);
  entry_route ran = route;
  error_code result;
  if (route == entry_route::decoded_ahead) {
    created = true;
    result = replay_entry(entry, *options.decoded, t, write);
  } else if (entry.method == method_lzma) {
    created = true;
    result = decode_solid_entry(archive, entry, t, write, options.solid);
  } else {
    result = decode_entry(archive, entry, t, write, created, options.workers, route, ran);
  }
  if (options.route_taken != nullptr) *options.route_taken = ran;
  return result;
}

// Whether a file entry may replace what `known` found under its name.
error_code check_replaceable(const known_status& known) {
  if (!known.exists) return ok;
  const file_status& existing = known.status;
  // A file reached under a short name is another file than the name says.
  if (existing.is_other_name) return permission_denied;
  const bool replaceable = is_link(existing) || (is_regular_file(existing) && !existing.is_read_only);
  return replaceable ? ok : permission_denied;
}

// The output file of one entry, made under a name of its own and moved to
// its final name when finished, or made under its final name when nothing
// holds that name; removed when this goes out of scope before commit.
//
// With a download mark (the archive's file came from the internet), the
// file gets the mark right after it is made, before any data: a file made
// under its final name is then empty, and open to no one else until it is
// closed (its handle shares nothing but deletion); a file made under a name
// of its own carries it there, and Windows moves it with the file. Nothing
// is ever written on the file being replaced, which a failed move leaves
// as it was.
class entry_output {
 public:
  // `permissions`: the POSIX bits the file is made with, its final ones.
  entry_output(const folder_handle& folder, const std::string& download_mark, uint32_t permissions)
      : folder_(folder), download_mark_(download_mark), permissions_(permissions) {}
  ~entry_output() { discard(); }

  // Makes the file under `name` itself, which nothing may hold (EEXIST
  // otherwise): nothing of the user's is at stake there, and a failure
  // removes the file, as it removes a file under a name of its own. Saves
  // the move at the end. 0, or the system's reason (an errno value).
  int create_in_place(const system_name& name) {
    if (!folder_.create_file_removed_on_interrupt(name, file, permissions_)) return errno;
    name_ = name;
    in_place_ = true;
    mark();
    return 0;
  }

  // Creates the file under a temporary name of the run's, never opening
  // anything that exists. ok, or the code of the system's reason.
  error_code create(temporary_names& names) {
    const unique_name made = names.make([this](const std::string& candidate) {
      return folder_.create_file_removed_on_interrupt(system_name(candidate), file, permissions_);
    });
    if (made.name.empty()) return error_from_errno(made.reason);
    name_ = system_name(made.name);
    mark();
    return ok;
  }

  // Closes it and moves it over `final_name`; false with errno set (the
  // file is then removed).
  bool commit(const system_name& final_name) {
    file.close();
    if (!in_place_) {
      if (!folder_.rename(name_, final_name)) return false;
      // A system that keeps a mark as a file of its own (Wine) left it
      // behind by the old name.
      if (marked_) folder_.move_download_mark(name_, final_name);
    }
    folder_handle::forget_on_interrupt();
    name_ = system_name();
    return true;
  }

  void discard() {
    if (name_.empty()) return;
    file.close();
    folder_.remove(name_);
    if (marked_) folder_.remove_download_mark(name_);
    folder_handle::forget_on_interrupt();
    name_ = system_name();
  }

  file_handle file;

 private:
  void mark() { marked_ = !download_mark_.empty() && folder_.write_download_mark(name_, download_mark_); }

  const folder_handle& folder_;
  const std::string& download_mark_;
  const uint32_t permissions_;
  system_name name_;
  bool in_place_ = false;  // made under its final name
  bool marked_ = false;    // the mark was made, by this run
};

// The mark of a downloaded file that the archive's file carries, read once.
const std::string& download_mark_of(archive_handle& archive) {
  if (!archive.has_read_download_mark) {
    archive.download_mark = read_download_mark(archive.system_path);
    archive.has_read_download_mark = true;
  }
  return archive.download_mark;
}


// The permission bits that a file or folder extracted from `entry` (with a
// mode record) ends with: its stored ones less what the process's creation
// mask takes away, as unzip restores them; never setuid, setgid or sticky,
// which the record cannot hold. A file marked read-only loses its write
// bits. Windows keeps no such bits and ignores them.
uint32_t restored_permissions(const archive_entry& entry) {
  uint32_t bits = entry.permissions & permission_bits & ~creation_mask();
  if (!entry.is_directory && (entry.optional_fields & has_attributes) && (entry.attributes & attribute_read_only))
    bits &= ~0222u;
  return bits;
}

// What a folder has while the run fills it: its own bits and read, write and
// search for its owner, which the files extracted into it need, in this run
// or in a later one over the same folder.
uint32_t open_folder_permissions(const archive_entry& entry) { return restored_permissions(entry) | 0700; }

// The bits an output file is made with: its final ones, so that a private
// file is never open to others, not even while it is written; read and
// write for all that the mask allows where the entry stores none.
uint32_t new_file_permissions(const archive_entry& entry) {
  return (entry.optional_fields & has_permissions) ? restored_permissions(entry)
                                                   : folder_handle::default_file_permissions;
}

// The bits a directory entry's folder is made with: those it has while the
// run fills it, never more open than its final ones but for its owner.
uint32_t new_folder_permissions(const archive_entry& entry) {
  return (entry.optional_fields & has_permissions) ? open_folder_permissions(entry)
                                                   : folder_handle::default_folder_permissions;
}

// Entries larger than this have their room reserved before decoding;
// smaller ones prove it by their own writes (a failed write is the same
// code 7), and their blocks are allocated at write-back as any file's.
constexpr uint64_t reserve_threshold = 65536;

}  // namespace

// Whether the file entry may be written as `name`, by what holds the name
// now: a folder, pipe or device is never replaced, nor a file the system
// protects from writing; a file or link is replaced only by the finished
// output. ok, or the code to fail with.
error_code check_replaceable(const folder_handle& folder, const system_name& name) {
  known_status now;
  now.exists = folder.status(name, &now.status);
  if (!now.exists && errno != ENOENT) return error_from_errno(errno);
  return check_replaceable(now);
}

error_code extract_entry_in(archive_handle* archive, const archive_entry& entry, const folder_handle& folder,
                            const system_name& name, progress_callback progress, void* progress_data,
                            const entry_options& options) {
  if (!is_valid_handle(archive)) return invalid_handle;
  const known_status* known = options.known;
  if (entry.is_directory) {
    // A directory that is already there is no failure: extracting the same
    // archive twice in one place must work. Its attributes still apply,
    // except to the folder it was extracted from ("." names it).
    folder_handle made;
    if (!made.open_child(folder, name, true, new_folder_permissions(entry))) return cannot_write;
    if (name.text() != "." && !name.empty()) {
      if (entry.optional_fields & has_attributes) made.set_attributes(entry.attributes);
      if (entry.optional_fields & has_permissions) made.set_permissions(open_folder_permissions(entry));
    }
    return ok;
  }

  // What holds the name decides before anything is written. Unless the
  // caller has looked already, the file is first made under the name,
  // which only succeeds where nothing holds it; then what does is looked at.
  if (known != nullptr) {
    const error_code allowed = check_replaceable(*known);
    if (allowed != ok) return allowed;
  }
  entry_output output(folder, download_mark_of(*archive), new_file_permissions(entry));
  bool made = false;
  if (known == nullptr || !known->exists) {
    const int reason = output.create_in_place(name);
    made = reason == 0;
    if (!made && reason != EEXIST) return error_from_errno(reason);
    if (!made) {
      const error_code allowed = check_replaceable(folder, name);
      if (allowed != ok) return allowed;
    }
  }
  if (!made) {
    temporary_names own_names;
    const error_code created = output.create(options.temporaries != nullptr ? *options.temporaries : own_names);
    if (created != ok) return created;
  }
  const bool reserved = entry.original_size > reserve_threshold;
  if (reserved && !output.file.reserve(static_cast<int64_t>(entry.original_size))) return output_no_space;

  transfer_context t;
  t.output = &output.file;
  t.progress = progress;
  t.progress_data = progress_data;
  bool created = false;
  const error_code result = transfer_entry(archive, entry, t, write_entry_data, created, options, true);
  // Damaged data gives the code that testing gives it.
  if (t.oversize || result == unknown_error) return crc_error;
  if (result != ok) return result;
  if (~t.crc != entry.crc32) return crc_error;

  // Room reserved beyond what the file holds is given back.
  if (reserved && t.produced < entry.original_size) output.file.set_end_of_file(static_cast<int64_t>(t.produced));
  const int64_t creation = entry.creation_time;
  const int64_t access = entry.access_time;
  output.file.set_times(entry.write_time, (entry.optional_fields & has_creation_time) ? &creation : nullptr,
                        (entry.optional_fields & has_access_time) ? &access : nullptr);
  if (entry.optional_fields & has_attributes) output.file.set_attributes(entry.attributes);
  if (!output.commit(name)) return error_from_errno(errno);
  return ok;
}


bool made_folder_needs_finishing() {
  return platform::keeps_permissions &&
         (folder_handle::default_folder_permissions & ~creation_mask()) != output_folders::made_folder_permissions;
}

error_code finish_folder(const archive_entry* entry, bool made, const folder_handle& folder,
                         const system_name& name) {
  if (name.empty() || name.text() == ".") return ok;
  folder_handle opened;
  if (!opened.open_child(folder, name, false)) return cannot_write;
  const bool own_bits = entry != nullptr && (entry->optional_fields & has_permissions);
  if (platform::keeps_permissions && (own_bits || made)) {
    const uint32_t bits =
        own_bits ? restored_permissions(*entry) : folder_handle::default_folder_permissions & ~creation_mask();
    if (!opened.set_permissions(bits)) return cannot_write;
  }
  if (entry == nullptr) return ok;
  // Last, on the folder itself: every file, folder and link made in it
  // has changed its write time until now. A time not set is not reported,
  // as for files.
  const int64_t creation = entry->creation_time;
  const int64_t access = entry->access_time;
  opened.set_times(entry->write_time, (entry->optional_fields & has_creation_time) ? &creation : nullptr,
                   (entry->optional_fields & has_access_time) ? &access : nullptr);
  return ok;
}

error_code test_entry(archive_handle* archive, const archive_entry& entry, progress_callback progress,
                      void* progress_data, const entry_options& options) {
  if (!is_valid_handle(archive)) return invalid_handle;
  transfer_context t;
  t.progress = progress;
  t.progress_data = progress_data;
  bool created = false;
  const error_code result = transfer_entry(archive, entry, t, check_entry_data, created, options, false);
  if (!created) return result;
  if (result != ok || t.oversize) return crc_error;
  return ~t.crc == entry.crc32 ? ok : crc_error;
}

}  // namespace zark
