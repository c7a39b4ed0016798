// The file handle through which every file is opened, read, positioned,
// sized, pre-grown and given its times, and the status query on a path.
// Paths are internal names; each operation converts them to the system form.
#pragma once

#include <cstdint>
#include <string>

#include "support/platform.h"

namespace zark {

using file_status = platform::file_status;

// What a status says the path is, from the type bits of its mode (S_IFMT):
// a directory, a regular file, a symbolic link or other reparse point (only
// the queries that do not follow links report one). A pipe or a device is
// none of them.
inline uint32_t file_type_of(const file_status& status) { return status.mode & 0xF000; }
inline bool is_directory(const file_status& status) { return file_type_of(status) == platform::mode_directory; }
inline bool is_regular_file(const file_status& status) { return file_type_of(status) == platform::mode_regular; }
inline bool is_link(const file_status& status) { return file_type_of(status) == platform::mode_link; }

// Whether two statuses are of one file, by device and file index; an index
// of 0 (none given) is the same as nothing.
inline bool same_file(const file_status& a, const file_status& b) {
  return a.file_index != 0 && a.device == b.device && a.file_index == b.file_index;
}

class folder_handle;

class file_handle {
 public:
  file_handle() = default;
  ~file_handle() { close(); }
  file_handle(const file_handle&) = delete;
  file_handle& operator=(const file_handle&) = delete;

  // How open takes a file, combined with |: one access mode, then any of
  // the others.
  static constexpr int read_only = platform::open_read_only_mode;
  static constexpr int read_write = platform::open_read_write;
  static constexpr int create = platform::open_create_file;       // make it when missing
  static constexpr int exclusive = platform::open_exclusive;      // with create: fail when the name exists
  static constexpr int binary = platform::open_binary;            // no text translation
  static constexpr int random_access = platform::open_random;     // a hint for the cache
  static constexpr int no_wait = platform::open_no_wait;          // a pipe put at the name does not hold the open
  // Who else may open the file meanwhile (Windows; ignored elsewhere).
  static constexpr int deny_write = platform::share_deny_write;
  static constexpr int deny_read_write = platform::share_deny_read_write;
  static constexpr int deny_none = platform::share_deny_none;
  // The permission of a file that open creates.
  static constexpr int readable_writable = platform::permission_read | platform::permission_write;

  // Closes any open descriptor, then opens `path`. On failure the handle
  // stays closed and errno is as the run time left it.
  bool open(const std::string& path, int open_flags, int share_flags, int permission);
  // The same with a path already in the system form, as the system gave it.
  bool open_system_path(const std::string& system_path, int open_flags, int share_flags, int permission);

  // Releases the descriptor; does nothing when closed.
  void close();

  bool is_open() const { return fd_ != -1; }

  // Bytes read, 0 at end of file, -1 on error.
  int read(void* buffer, int count);

  // Bytes written, -1 on error; fewer than `count` means failure.
  int write(const void* buffer, int count);

  // New position, -1 on error. Origin 0 start, 1 current, 2 end.
  int64_t seek(int64_t offset, int origin);

  // Bytes read at `offset`, 0 at its end, -1 on error. The position does
  // not move on POSIX, where another thread may meanwhile write elsewhere
  // in the file; it is not to be relied on afterwards elsewhere.
  int read_at(int64_t offset, void* buffer, int count);

  // Copies up to `count` bytes of `source` from `source_offset` into this
  // file at `offset` inside the system, the bytes never passing through the
  // program; neither position moves. The count copied: fewer than asked
  // when the source ends or a failure stopped the copy after some bytes,
  // 0 when the source has nothing at `source_offset`. -1 when the copy
  // failed or cannot be made here at all (Windows, files on different
  // systems, a source that is no regular file): the caller then moves the
  // rest itself with read and write, which meet any real failure of the
  // output (a full disk, the file size limit) as they always do.
  int64_t copy_from(file_handle& source, int64_t source_offset, int64_t offset, uint32_t count);

  // Status of the open file (size, mode, modification time). Results are
  // not looked at; nothing is flushed to disk to learn them.
  void commit_stat(file_status* status);

  // Seeks to `offset` and cuts or extends the file there (extending
  // allocates the space). False, with the length unchanged, when the seek
  // does not land on `offset` or the disk cannot hold it.
  bool set_end_of_file(int64_t offset);

  // Proves that the file can grow by `extra` bytes, then restores its
  // length; the position is left at the old end. True at once for 0.
  bool reserve(int64_t extra);

  // Sets the write time and, when given, the creation and access times
  // (seconds since 1970 UTC). Failures are not reported.
  void set_times(int64_t write_time, const int64_t* creation_time, const int64_t* access_time);

  // Applies Windows attribute bits to the open file (POSIX: the read-only
  // bit clears its write permissions); false on failure.
  bool set_attributes(uint32_t attributes);
  // Sets the POSIX permission bits (0777 at most) of the open file; nothing
  // on Windows, which keeps none. False on failure.
  bool set_permissions(uint32_t permissions);

 private:
  // A folder makes its new files into a handle.
  friend class folder_handle;

  int fd_ = -1;  // the platform's descriptor; -1 when closed
};

// The permission bits that the process's creation mask (umask) takes from
// new files and folders; 0 on Windows.
uint32_t creation_mask();

// Status of a path without opening it: 0 when it exists, -1 otherwise.
int stat_path(const std::string& path, file_status* status);
// The same with a path already in the system form.
int stat_system_path(const std::string& system_path, file_status* status);

// The same without following a link at the end of the path: a link is
// described as itself (is_link), a pipe, device or socket has mode 0.
int link_status_path(const std::string& path, file_status* status);

// The target text of the symbolic link `path`, as the system holds it
// (system form, not converted). False with errno set: EINVAL when `path` is
// no symbolic link; always on Windows (ENOSYS), whose links are not kept.
bool read_link_path(const std::string& path, std::string& target);

// The absolute path (internal form) that `path` resolves to with every
// link followed. False with errno set: ENOENT for a dangling link, ELOOP
// for a loop of links.
bool resolve_path(const std::string& path, std::string& resolved);

}  // namespace zark
