// The codes in which the archive reader, the decoders and the extraction
// report a result (the packer's failures are pack_error), their fixed
// messages, the code of a system's errno value, and the exception that
// carries a code out of the archive's parsing to open_archive.
#pragma once

#include <cstdint>

namespace zark {

using error_code = int32_t;

enum : error_code {
  ok = 0,
  permission_denied = 1,
  archive_corrupted = 2,
  no_space = 3,
  buffer_too_small = 4,
  cannot_write = 5,
  crc_error = 6,
  output_no_space = 7,
  invalid_handle = 8,
  not_found = 9,
  invalid_parameter = 10,
  no_more_files = 11,
  out_of_memory = 12,
  not_supported = 13,
  unknown_error = 14,
  archive_only = 15,
  directory_in_the_way = 16,
  bad_executable = 17,
};

// Thrown by value by the archive reader only; caught by open_archive.
struct zark_error {
  error_code code;
};

// Stores the message of `code` through `text`: the table's text for 0..17,
// "Unknown error." for any other value. Returns invalid_parameter when
// `text` is null, else ok.
error_code error_message(error_code code, const char** text);

// The message of `code`, never null.
const char* error_message(error_code code);

// Maps the C run-time error number left by a failed file operation to the
// nearest code: ENOENT (and ENOTDIR, ENAMETOOLONG) not_found; EACCES (and
// EPERM, EISDIR, ETXTBSY, EROFS, ELOOP, EEXIST, ENXIO, ENODEV)
// permission_denied; EINVAL invalid_parameter; EMFILE (and ENFILE, EIO)
// cannot_write; ENOSPC, EFBIG, EDQUOT output_no_space; ENOMEM
// out_of_memory; anything else unknown_error.
error_code error_from_errno(int err);

}  // namespace zark
