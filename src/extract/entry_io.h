// Turning one catalogue entry into a result: extract_entry writes it to a
// file (or creates its directory) with its times and attributes;
// test_entry decodes it and discards the bytes. Both check the CRC-32 and
// report progress.
#pragma once

#include <string>

#include "archive/archive_handle.h"
#include "support/errors.h"

namespace zark {

// Receives tenths of a per cent (0..1000) of the entry's stored bytes read,
// and the data the command supplied.
using progress_callback = void (*)(unsigned value, void* data);

// The context handed to a method's run for one entry.
struct transfer_context {
  file_handle* archive_file = nullptr;  // positioned at the entry's stored data
  int output_fd = -1;                   // extract only
  uint32_t compressed_size = 0;
  uint32_t consumed = 0;
  uint32_t crc = 0;
  progress_callback progress = nullptr;
  void* progress_data = nullptr;
};

// Writes `entry` to `output_path` (the entry's stored path when empty).
// A failed file entry leaves no file behind. Codes: invalid_handle,
// cannot_write (directory not created, or EMFILE), the errno rule for a
// failed open, output_no_space, out_of_memory, archive_corrupted,
// unknown_error, not_supported (a method without a table), crc_error.
error_code extract_entry(archive_handle* archive, const archive_entry& entry, std::string output_path,
                         progress_callback progress, void* progress_data);

// Decodes `entry` and checks its CRC-32: ok, invalid_handle, out_of_memory,
// not_supported, or crc_error for any decoding failure.
error_code test_entry(archive_handle* archive, const archive_entry& entry, progress_callback progress,
                      void* progress_data);

}  // namespace zark
