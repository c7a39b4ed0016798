/*
 * Carries archive bytes to memory or to a file, and source bytes back from either. A file sink
 * gathers writes in pending_ and sends them on once 1 MiB is held; flushed_ is the file offset at
 * which pending_ begins, and patching relies on it to find bytes on either side. A failed disk
 * write may therefore show only at a later write or at close, so the result of close matters. A
 * failure sticks until the next create.
 */
#include "writer/writer_io.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace zark {

namespace {
// Large writes also let the system keep the file's cached pages in large
// units, which makes reading the archive back (extracting it) faster.
constexpr size_t file_buffer_size = size_t{1} << 20;
// Exclusive creation fails on a name that is already there, which is how create_temporary knows to
// try its next number.
constexpr int created_file_mode =
    file_handle::read_write | file_handle::create | file_handle::exclusive | file_handle::binary;
// A file to pack is opened without waiting: a pipe put at its name since the
// walk would hold the open for ever, before its identity could refuse it.
constexpr int source_file_mode = file_handle::read_only | file_handle::binary | file_handle::no_wait;

bool write_all(file_handle& file, const char* data, size_t size) {
  while (size > 0) {
    const int piece = static_cast<int>(std::min<size_t>(size, INT_MAX / 2));
    if (file.write(data, piece) != piece) return false;
    data += piece;
    size -= static_cast<size_t>(piece);
  }
  return true;
}
}  // namespace

bool memory_sink::write(const void* data, size_t size) {
  bytes.append(static_cast<const char*>(data), size);
  return true;
}

bool memory_sink::patch(int64_t offset, const void* data, size_t size) {
  if (offset < 0 || static_cast<uint64_t>(offset) + size > bytes.size()) return false;
  std::memcpy(&bytes[static_cast<size_t>(offset)], data, size);
  return true;
}

bool file_sink::create(const std::string& path) {
  pending_.clear();
  flushed_ = 0;
  failed_ = false;
  reason_ = 0;
  open_ = file_.open(path, created_file_mode, file_handle::deny_read_write, file_handle::readable_writable);
  return open_;
}

bool file_sink::create_in(const folder_handle& folder, const std::string& name) {
  pending_.clear();
  flushed_ = 0;
  failed_ = false;
  reason_ = 0;
  open_ = folder.create_file_removed_on_interrupt(system_name(name), file_);
  return open_;
}

bool file_sink::make_executable() {
  file_status status;
  file_.commit_stat(&status);
  if (!status.has_permissions) return true;
  // Each read bit also sets the execute bit of the same class, two places lower: 0644 gives 0111
  // and ends as 0755, while 0640 ends as 0750.
  return file_.set_permissions(status.permissions | ((status.permissions & 0444) >> 2));
}

bool file_sink::close() {
  // Closing again repeats the earlier verdict without touching the file.
  if (!open_) return !failed_;
  flush();
  file_.close();
  open_ = false;
  return !failed_;
}

void file_sink::fail() {
  // Only the first failure sets the reason, so later ones cannot overwrite it.
  if (!failed_) reason_ = errno;
  failed_ = true;
}

bool file_sink::flush() {
  if (!pending_.empty()) {
    // A patch may have left the file position at an earlier offset, hence the seek before
    // appending.
    if (file_.seek(flushed_, 0) != flushed_ || !write_all(file_, pending_.data(), pending_.size())) fail();
    flushed_ += static_cast<int64_t>(pending_.size());
    pending_.clear();
  }
  return !failed_;
}

bool file_sink::write(const void* data, size_t size) {
  if (!open_) return false;
  pending_.append(static_cast<const char*>(data), size);
  if (pending_.size() >= file_buffer_size) flush();
  return !failed_;
}

bool file_sink::patch(int64_t offset, const void* data, size_t size) {
  if (!open_ || offset < 0 || offset + static_cast<int64_t>(size) > this->size()) return false;
  const char* bytes = static_cast<const char*>(data);
  // The part that is still pending is changed in place; the rest is
  // rewritten in the file.
  while (size > 0 && offset < flushed_) {
    // Stops at the boundary: with flushed_ at 1,048,576, four bytes patched at 1,048,574 put two
    // in the file, and the other two go to the start of pending_ below.
    const size_t piece = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), flushed_ - offset));
    if (file_.seek(offset, 0) != offset || !write_all(file_, bytes, piece)) fail();
    offset += static_cast<int64_t>(piece);
    bytes += piece;
    size -= piece;
  }
  if (size > 0) std::memcpy(&pending_[static_cast<size_t>(offset - flushed_)], bytes, size);
  return !failed_;
}

int memory_source::read(void* buffer, uint32_t count) {
  const size_t piece = std::min<size_t>({count, INT_MAX / 2, data_.size() - position_});
  std::memcpy(buffer, data_.data() + position_, piece);
  position_ += piece;
  return static_cast<int>(piece);
}

bool file_source::open(const std::string& path) {
  return file_.open(path, source_file_mode, file_handle::deny_write, 0);
}

bool file_source::open_system_path(const std::string& system_path) {
  return file_.open_system_path(system_path, source_file_mode, file_handle::deny_write, 0);
}

int file_source::read(void* buffer, uint32_t count) {
  const int got = file_.read(buffer, static_cast<int>(std::min<uint32_t>(count, INT_MAX / 2)));
  if (got < 0) reason_ = errno;
  return got;
}

// Repeats short reads until count bytes have arrived, so a smaller result means the source ended.
// An error gives -1 even when some bytes were already stored in the buffer.
int64_t read_full(data_source& source, void* buffer, uint32_t count) {
  uint8_t* target = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    const int got = source.read(target + done, count - done);
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<uint32_t>(got);
  }
  return done;
}

}  // namespace zark
