// Helpers shared by the unit tests that write archives and read them back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_handle.h"
#include "test_util.h"
#include "writer/archive_writer.h"

namespace zark::testing {

// Read-only, shared for reading, with the bit open_archive accepts and
// ignores.
constexpr uint32_t read_only_shared = open_read_only | open_share_read | open_ignored_bit;

// An entry_info with the given name and directory; every other field keeps
// its default (a write time of 0).
entry_info named(const std::string& name, const std::string& directory = "");

// The same with the given last-write time.
entry_info named_at(int32_t write_time, const std::string& name, const std::string& directory = "");

// CRC-32 of `data`, as the archive stores it.
uint32_t crc_of(const std::string& data);

// Closes an archive handle; archive_ptr owns one.
struct handle_closer {
  void operator()(archive_handle* handle) const { close_archive(handle); }
};
using archive_ptr = std::unique_ptr<archive_handle, handle_closer>;

// An archive file written to disk and opened with `flags`; closed on
// destruction. `code` is what open_archive returned.
struct opened_archive {
  explicit opened_archive(const std::string& bytes, uint32_t flags = read_only_shared);
  ~opened_archive();
  opened_archive(const opened_archive&) = delete;
  opened_archive& operator=(const opened_archive&) = delete;

  // The names of the catalogue's entries, in order.
  std::vector<std::string> names() const;
  // The catalogue's entry at `index`.
  const archive_entry& entry(size_t index) const;

  temp_dir dir;
  archive_handle* handle = nullptr;
  error_code code = ok;
};

}  // namespace zark::testing
