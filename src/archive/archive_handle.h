// One open archive with its catalogue, and the records of that catalogue.
// open_archive reads the whole catalogue at once; the commands only read it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <deque>

#include "archive/byte_reader.h"
#include "archive/install_records.h"
#include "archive/layout.h"
#include "support/errors.h"
#include "support/file_handle.h"

namespace zark {

// The catalogue record of one archived file or directory. Strings are in
// the internal form.
struct archive_entry {
  int64_t header_offset = 0;      // absolute offset of the entry header
  uint8_t method = 0;             // 0 stored, 6 ZAR
  uint64_t original_size = 0;
  uint64_t compressed_size = 0;   // stored bytes after the header
  uint32_t crc32 = 0;
  int64_t write_time = 0;         // seconds since 1970 UTC
  std::string name;               // never empty
  bool is_directory = false;
  uint16_t optional_fields = 0;
  uint16_t header_length = 0;     // data begins at header_offset + header_length
  std::string directory;          // backslash-separated; empty at top level
  std::string extra_text;
  int64_t access_time = 0;
  int64_t creation_time = 0;
  uint32_t attributes = 0;
  uint32_t permissions = 0;       // POSIX permission bits (0777 at most)
  std::string link_target;        // with has_link_target: a symbolic link to this (internal form)
  // Method method_lzma: the entry's bytes lie at group_offset in the decoded
  // stream of its solid group, whose stored bytes (group_stored_size of
  // them) start at group_data in the file and decode to group_size bytes,
  // the sum of its entries' original sizes. An entry continues the group
  // of the entry before it when it has a group record.
  bool continues_group = false;
  bool group_offset_implied = false;  // an empty group record: right behind the entry before
  uint64_t group_offset = 0;
  int64_t group_data = 0;
  uint64_t group_stored_size = 0;
  uint64_t group_size = 0;
};

// Flags of open_archive.
constexpr uint32_t open_read_only = 0x001;
constexpr uint32_t open_create = 0x002;
constexpr uint32_t open_share_read = 0x004;
constexpr uint32_t open_ignored_bit = 0x100;

struct archive_handle {
  char tag[8] = {'Z', 'A', 'R', 'H', 'N', 'D', 0, 0};
  std::string path;
  std::string system_path;        // the same as the system names the file
  file_handle file;
  uint8_t format = 0;             // 0 magic format, 1 signature format
  int64_t archive_start = 0;
  uint8_t name_encoding = 0;
  std::string extra_text;
  // The program to run after extraction and the licence, when recorded.
  install_records install;
  // In catalogue order. A deque: the look-ahead indexes it, and it grows
  // without moving what it holds (a vector's growth would hold the old and
  // the new array at once).
  std::deque<archive_entry> entries;
  uint32_t entry_count = 0;
  // Reads entries' stored data through one buffer, so that small entries
  // side by side cost one read of the file together; made on first use.
  std::unique_ptr<byte_reader> data_reader;
  // The mark of a downloaded file that the archive's file carries, which
  // every extracted file gets too; read on the first file extracted.
  std::string download_mark;
  bool has_read_download_mark = false;
};

// True when `archive` is non-null and carries the valid tag.
bool is_valid_handle(const archive_handle* archive);

// Opens and reads an archive. *handle is null unless the result is ok or
// bad_executable (the catalogue was read but the executable part in front
// of the archive is damaged). Other results: invalid_parameter for a null
// `handle` or flags outside 0x107; the errno rule for a failed open;
// archive_corrupted or not_supported for a malformed archive;
// out_of_memory.
// With `system_path`, that file is opened as it stands (system form) and
// `path` is only the name the archive is shown by: the program's own path
// goes to the system as the system gave it, since on POSIX a folder's name
// may hold a backslash, which the internal form takes for a separator.
error_code open_archive(archive_handle** handle, const std::string& path, uint32_t flags,
                        const std::string* system_path = nullptr);

// Destroys a handle: ok, or invalid_handle when null or not a valid handle.
error_code close_archive(archive_handle* handle);

}  // namespace zark
