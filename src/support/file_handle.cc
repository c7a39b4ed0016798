/*
 * Keeps one open descriptor and hands the work on it to the platform layer. Internal names are
 * turned into the system form on the way in, and signed counts are checked before they become
 * unsigned sizes. Opening stores the descriptor in fd_, the other methods work on it, and close
 * gives it back. The functions on paths use no handle.
 */
#include "support/file_handle.h"

#include "support/names.h"

namespace zark {

bool file_handle::open(const std::string& path, int open_flags, int share_flags, int permission) {
  return open_system_path(to_system_path(path), open_flags, share_flags, permission);
}

bool file_handle::open_system_path(const std::string& system_path, int open_flags, int share_flags,
                                   int permission) {
  // The old descriptor goes first: overwriting fd_ while it held one would leak it.
  close();
  fd_ = platform::open_file(system_path, open_flags, share_flags, permission);
  return fd_ != -1;
}

void file_handle::close() {
  if (fd_ != -1) {
    platform::close_file(fd_);
    // Forgetting the number keeps a second close, such as the destructor's, from closing a
    // descriptor the system has since given to another file.
    fd_ = -1;
  }
}

int file_handle::read(void* buffer, int count) {
  // Must come before the cast, which would turn -1 into a request for 4294967295 bytes.
  if (count < 0) return -1;
  return platform::read_file(fd_, buffer, static_cast<uint32_t>(count));
}

int file_handle::write(const void* buffer, int count) {
  if (count < 0) return -1;
  return platform::write_file(fd_, buffer, static_cast<uint32_t>(count));
}

int64_t file_handle::seek(int64_t offset, int origin) { return platform::seek_file(fd_, offset, origin); }

int file_handle::read_at(int64_t offset, void* buffer, int count) {
  if (count < 0 || offset < 0) return -1;
  return platform::read_file_at(fd_, offset, buffer, static_cast<uint32_t>(count));
}

int64_t file_handle::copy_from(file_handle& source, int64_t source_offset, int64_t offset, uint32_t count) {
  if (source_offset < 0 || offset < 0) return -1;
  if (count == 0) return 0;
  return platform::copy_file_data(source.fd_, source_offset, fd_, offset, count);
}

void file_handle::commit_stat(file_status* status) { platform::status_of_file(fd_, status); }

bool file_handle::set_end_of_file(int64_t offset) {
  // A failed seek answers -1, which must not pass for the offset -1.
  if (offset < 0 || seek(offset, 0) != offset) return false;
  // The call takes no offset: the file ends at the current position, so the seek has to come
  // first.
  return platform::set_end_of_file(fd_);
}

bool file_handle::reserve(int64_t extra) {
  if (extra == 0) return true;
  file_status status;
  commit_stat(&status);
  const int64_t size = status.size;
  // The sign is tested first because INT64_MAX - extra would itself overflow for a negative extra;
  // the subtraction then tells whether size + extra fits without computing it.
  if (extra < 0 || size > INT64_MAX - extra) return false;
  // Where the system can allocate the room behind the end without moving
  // it, that proves the same and keeps the blocks for the writes to come.
  const int allocated = platform::preallocate(fd_, size, extra);
  // 1 means the room was allocated and 0 that it was refused; a negative answer settles nothing
  // and leads to the trial below.
  if (allocated >= 0) {
    seek(size, 0);
    return allocated == 1;
  }
  // With size 1000 and extra 500 the file grows to 1500 and is cut back to 1000, which also leaves
  // the position at 1000.
  if (!set_end_of_file(size + extra)) return false;
  set_end_of_file(size);
  return true;
}

bool file_handle::set_attributes(uint32_t attributes) { return platform::set_attributes_of_file(fd_, attributes); }

bool file_handle::set_permissions(uint32_t permissions) {
  return platform::set_permissions_of_file(fd_, permissions);
}

uint32_t creation_mask() { return platform::creation_mask(); }

void file_handle::set_times(int64_t write_time, const int64_t* creation_time, const int64_t* access_time) {
  platform::set_file_times(fd_, write_time, creation_time, access_time);
}

int stat_path(const std::string& path, file_status* status) {
  return platform::status_of_path(to_system_path(path), status);
}

int stat_system_path(const std::string& system_path, file_status* status) {
  return platform::status_of_path(system_path, status);
}

int link_status_path(const std::string& path, file_status* status) {
  return platform::status_of_link(to_system_path(path), status);
}

bool read_link_path(const std::string& path, std::string& target) {
  return platform::read_link(to_system_path(path), target);
}

bool resolve_path(const std::string& path, std::string& resolved) {
  std::string system;
  if (!platform::resolve_path(to_system_path(path), system)) return false;
  // Assigned only on success, so a failure leaves the caller's string as it was.
  resolved = from_system_path(system);
  return true;
}

}  // namespace zark
