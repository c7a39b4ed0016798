// Finding the archive inside a file, and checking the executable part in
// front of an appended archive.
//
// A self-extracting file is: executable part (S bytes), its CRC-32 as a
// big-endian 32-bit value, the archive, and a 4-byte big-endian trailer
// holding the archive's start offset (S + 4). A plain archive starts at 0
// and has neither stored CRC nor trailer.
#pragma once

#include <cstdint>

#include "archive/archive_handle.h"
#include "archive/byte_reader.h"

namespace zark {

struct archive_location {
  int64_t archive_start = 0;  // 0 for a plain archive
  uint8_t format = magic_format;
};

// Tries, in order: a magic or signature archive at offset 0; a magic or
// signature archive where the trailer points; a signature archive behind a
// prefix block at the trailer's offset, whose 2-byte length L puts the
// archive L + 3 bytes after it, with trailer and L big-endian, then both
// little-endian. Candidates whose offsets do not fit in 32 bits fail.
// Throws zark_error archive_corrupted when none passes or the file is too
// short for a trailer. The file position is left undefined.
archive_location locate_archive(byte_reader& reader, int64_t file_size);

// True when the big-endian CRC-32 stored in the 4 bytes before
// `archive_start` matches the bytes in front of them. Throws zark_error
// archive_corrupted for a start below 4 or a short read. Only the low 32
// bits of `archive_start` count.
bool check_executable_crc(byte_reader& reader, int64_t archive_start);

}  // namespace zark
