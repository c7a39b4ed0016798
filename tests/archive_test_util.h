// Helpers shared by the unit tests that write archives and read them back.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_handle.h"
#include "extract/entry_io.h"
#include "frontend/commands.h"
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

// Signed Windows programs. pe_stub is a PE32+ program as a linker writes
// it: the DOS header points at the PE header at pe_at; the checksum is set,
// the security entry empty; the other bytes are code, none of them zero.
constexpr size_t pe_at = 0x80;
constexpr size_t checksum_at = pe_at + 24 + 64;
constexpr size_t directory_count_at = pe_at + 24 + 108;
constexpr size_t security_at = pe_at + 24 + 144;
std::string pe_stub(size_t size);

// What signing does to a file: zeros up to a multiple of 8 bytes, a
// 48-byte certificate table behind them, the security entry pointing at it,
// and a new checksum.
std::string signed_copy(std::string bytes);

// CRC-32 of `data`, as the archive stores it.
uint32_t crc_of(const std::string& data);

// What carrying one entry gave: its result, its progress calls, the file
// it left, and the route that ran.
struct entry_outcome {
  error_code code = ok;
  std::vector<unsigned> progress;
  bool exists = false;
  std::string bytes;
  entry_route route = entry_route::plain;

  // The same result, progress and file, whatever the route.
  bool same_as(const entry_outcome& o) const {
    return code == o.code && progress == o.progress && exists == o.exists && bytes == o.bytes;
  }
};

// Extracts `entry` to `native_path` with `options`, or tests it when the
// path is empty, and records what that gave.
entry_outcome carry_entry(archive_handle* archive, const archive_entry& entry, const std::string& native_path,
                          entry_options options);

// extract_entry_in at `output_path` (internal form; the entry's stored
// path when empty), whose folder is opened as named, links included.
error_code extract_entry(archive_handle* archive, const archive_entry& entry, std::string output_path,
                         progress_callback progress, void* progress_data,
                         const entry_options& options = entry_options());

// Closes an archive handle; archive_ptr owns one.
struct handle_closer {
  void operator()(archive_handle* handle) const { close_archive(handle); }
};
using archive_ptr = std::unique_ptr<archive_handle, handle_closer>;

// An archive file written to disk and opened with `flags`. `code` is what
// open_archive returned.
struct opened_archive {
  explicit opened_archive(const std::string& bytes, uint32_t flags = read_only_shared);

  // The names of the catalogue's entries, in order.
  std::vector<std::string> names() const;
  // The catalogue's entry at `index`.
  const archive_entry& entry(size_t index) const;

  temp_dir dir;
  archive_ptr handle;
  error_code code = ok;
};

// The bytes of an entry header (magic format, UTF-8 names) that says what
// the arguments say, whatever data follows it.
std::string raw_entry_header(const entry_info& info, bool is_directory, uint8_t method,
                             uint32_t compressed_size, uint32_t original_size, uint32_t crc);

// What a command returned and printed.
struct command_run {
  bool result = false;
  std::string out;
  std::string err;
};

// Runs `command` with standard output and standard error captured.
command_run run_captured(command_handler command, archive_handle& archive, const command_options& options,
                         worker_context& workers = program_workers());

// The base of the tests that build an archive in memory (magic format,
// UTF-8 names), write it to a temporary folder and open it.
class archive_test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(writer_.begin(), write_status::ok); }

  // An entry of `data`, stored or compressed with the ZAR method.
  void add_stored(const entry_info& info, const std::string& data);
  void add_zar(const entry_info& info, const std::string& data);

  // An entry whose header says what the arguments say, followed by
  // `stored`, whatever it holds.
  void add_raw(const entry_info& info, uint8_t method, const std::string& stored, uint32_t original_size,
               uint32_t crc);

  // Writes the archive to archive_path() and opens it with `flags`,
  // expecting success.
  archive_ptr open(uint32_t flags = open_read_only);

  std::string archive_path() const { return dir_.file("archive.bin"); }

  temp_dir dir_;
  memory_sink sink_;
  archive_writer writer_{sink_, magic_format, utf8};
};

}  // namespace zark::testing
