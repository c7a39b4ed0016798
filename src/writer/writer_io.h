// Where the archive writer puts its bytes and where it takes entry data
// from: in memory (tests) or in files (the packer), both through
// file_handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/file_handle.h"
#include "support/folder.h"

namespace zark {

// An append-only byte destination whose written bytes can be overwritten
// later (headers are patched once an entry's sizes and CRC are known).
class byte_sink {
 public:
  virtual ~byte_sink() = default;
  // Appends; false when the bytes could not be written.
  virtual bool write(const void* data, size_t size) = 0;
  // Overwrites bytes already written at `offset`; false when the range was
  // not written yet or the write failed.
  virtual bool patch(int64_t offset, const void* data, size_t size) = 0;
  // Bytes written so far: the offset of the next byte.
  virtual int64_t size() const = 0;
};

class memory_sink final : public byte_sink {
 public:
  bool write(const void* data, size_t size) override;
  bool patch(int64_t offset, const void* data, size_t size) override;
  int64_t size() const override { return static_cast<int64_t>(bytes.size()); }

  std::string bytes;
};

// A new file, written through a 1 MiB buffer.
class file_sink final : public byte_sink {
 public:
  ~file_sink() override { close(); }
  // Creates the file `path` (an internal name); false, with errno set by the
  // run time, when the name exists in any form (a link there included, which
  // is never followed) or the file cannot be made.
  bool create(const std::string& path);
  // The same for the file `name` (one component, internal form) of `folder`,
  // which an interrupt then removes (until folder_handle::forget_on_interrupt).
  bool create_in(const folder_handle& folder, const std::string& name);
  // Lets the open file be run as a program where the system keeps such a
  // permission: execute wherever there is read. False on failure.
  bool make_executable();
  // Writes what is pending and closes the file; false when any write failed.
  bool close();
  // The errno value of the first failed write; 0 when the system gave none.
  int system_reason() const { return reason_; }

  bool write(const void* data, size_t size) override;
  bool patch(int64_t offset, const void* data, size_t size) override;
  int64_t size() const override { return flushed_ + static_cast<int64_t>(pending_.size()); }

 private:
  bool flush();
  // Marks the sink failed, keeping the first failure's errno.
  void fail();

  file_handle file_;
  std::string pending_;   // bytes not yet handed to the file
  int64_t flushed_ = 0;   // bytes already in the file
  bool open_ = false;
  bool failed_ = false;
  int reason_ = 0;
};

// A sequential byte source.
class data_source {
 public:
  virtual ~data_source() = default;
  // Up to `count` bytes: the number placed, 0 at the end, -1 on error.
  virtual int read(void* buffer, uint32_t count) = 0;
  // The number of bytes the source is expected to give, or -1 when it is
  // not known. A hint for the layout only: the bytes read decide.
  virtual int64_t expected_size() const { return -1; }
};

// Reads from a string that outlives the source.
class memory_source final : public data_source {
 public:
  explicit memory_source(const std::string& data) : data_(data) {}
  explicit memory_source(std::string&&) = delete;  // a temporary would not outlive it
  int read(void* buffer, uint32_t count) override;
  int64_t expected_size() const override { return static_cast<int64_t>(data_.size()); }

 private:
  const std::string& data_;
  size_t position_ = 0;
};

class file_source final : public data_source {
 public:
  // Opens `path` (an internal name) for reading; false, with errno set by
  // the run time, when it cannot be opened.
  bool open(const std::string& path);
  // The same with a path already in the system form.
  bool open_system_path(const std::string& system_path);
  int read(void* buffer, uint32_t count) override;
  // Status of the open file, its identity included.
  void status(file_status* status) { file_.commit_stat(status); }
  // The system's reason (an errno value) why the last failed read failed;
  // 0 when none did.
  int system_reason() const { return reason_; }

 private:
  file_handle file_;
  int reason_ = 0;
};

// Fills `buffer` with up to `count` bytes, calling `source` until it is
// full or ends: the number placed, or -1 on a read error.
int64_t read_full(data_source& source, void* buffer, uint32_t count);

}  // namespace zark
