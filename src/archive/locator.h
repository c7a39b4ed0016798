// Finding the archive inside a file, and checking the executable part in
// front of an appended archive.
//
// A self-extracting file is: executable part (S bytes), its CRC-32 as a
// big-endian 32-bit value, the archive, and a 4-byte big-endian trailer
// holding the archive's start offset (S + 4). A plain archive starts at 0
// and has neither stored CRC nor trailer. A self-extracting file signed
// after packing (Authenticode) carries, behind the trailer, up to 7 zero
// bytes and the certificate table that its PE header's security entry
// points at; signing also rewrote the header's checksum and that entry.
#pragma once

#include <cstdint>

#include "archive/archive_handle.h"
#include "archive/byte_reader.h"
#include "archive/pe_header.h"

namespace zark {

struct archive_location {
  int64_t archive_start = 0;  // 0 for a plain archive
  uint8_t format = magic_format;
  // Where the entries end: the trailer's offset in a self-extracting file,
  // the end of the file for a plain archive.
  int64_t entries_end = 0;
  // Whether the trailer was found in front of a certificate table, and the
  // header fields that signing rewrote.
  bool is_signed = false;
  pe_signing_fields signing;
};

// Tries, in order: a magic or signature archive at offset 0; a magic or
// signature archive where the trailer points; a signature archive behind a
// prefix block at the trailer's offset, whose 2-byte length L puts the
// archive L + 3 bytes after it, with trailer and L big-endian, then both
// little-endian. Candidates whose offsets do not fit in 32 bits fail. The
// trailer is the file's last 4 bytes, unless the file is a PE program whose
// certificate table ends the file: then it stands in front of the table and
// of the 0 to 7 zero bytes before it, each count of them tried in turn.
// Throws zark_error archive_corrupted when none passes or the file is too
// short for a trailer. The file position is left undefined.
archive_location locate_archive(byte_reader& reader, int64_t file_size);

// True when the big-endian CRC-32 stored in the 4 bytes before
// `archive_start` matches the bytes in front of them; with `signing` (a
// signed file), when it does not, also true when it matches those bytes
// with the checksum and the security entry counted as zeros. Throws
// zark_error archive_corrupted for a start below 4 or a short read. Only
// the low 32 bits of `archive_start` count.
bool check_executable_crc(byte_reader& reader, int64_t archive_start, const pe_signing_fields* signing = nullptr);

}  // namespace zark
