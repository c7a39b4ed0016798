// Reading an archive's headers into the catalogue of an archive_handle.
// Everything here throws zark_error (archive_corrupted, not_supported) on a
// malformed archive; open_archive catches it.
//
// Both layouts are described in docs/format.md, "Archive layouts".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archive/archive_handle.h"
#include "archive/byte_reader.h"
#include "archive/layout.h"
#include "archive/stored_names.h"

namespace zark {

// Locates the archive in the handle's open file, checks the executable part
// in front of an appended archive, and reads the archive header and every
// entry header into the catalogue. Returns false when the executable part is
// damaged (the catalogue is complete all the same).
bool load_archive(archive_handle& archive);

// Reads one magic-format entry header at the current position into `entry`;
// the reader is left at the end of the header, where the entry's data
// begins.
void read_magic_entry(int name_encoding, byte_reader& reader, archive_entry& entry);

// The same for a signature-format entry header.
void read_signature_entry(byte_reader& reader, archive_entry& entry);

// Reads `length` bytes of stored name or text in `name_encoding` (1, 2, 17,
// 18) into the internal form. The stored separator (NUL, or a 32-bit unit 0
// in encoding 2) becomes a backslash.
void read_encoded_text(int name_encoding, uint32_t length, byte_reader& reader, std::string& text);

// Reads a NUL-terminated text record body of `length` bytes into `bytes`,
// which end before the first NUL. Returns true when the NUL is not the last
// byte (or absent), which `strict` refuses.
bool read_signature_text(uint32_t length, byte_reader& reader, std::string& bytes, bool strict);

// Walks a header's record chain, starting at the first record length (read
// by the caller as `first_length`). `handle_record` gets each record's type
// and body length with the reader at the body; whatever it leaves unread is
// skipped. `total` starts as the fixed part's length and must end equal to
// `header_length`.
// Record lengths 1 and 2 (shorter than the framing) and totals that pass
// `header_length` throw archive_corrupted at once.
// Reads the body of a mode record into the entry's permissions; a body of
// another length leaves the entry without them.
void read_mode_record(byte_reader& reader, uint32_t body_length, archive_entry& entry);

// What the size and time records of one header said, applied to the entry
// once its whole chain is read.
struct wide_fields {
  bool has_sizes = false;
  uint64_t original_size = 0;
  uint64_t compressed_size = 0;
  uint8_t time_kinds = 0;  // bit k: a time record of kind k was read
  int64_t times[3] = {};
};

// Reads the body of a size record or of a time record whose kind is in
// `allowed_kinds` (bit k for kind k) into `wide`. A body of another length,
// a second record of the same size or kind, a size past 2^63 - 1 or a kind
// not allowed throws archive_corrupted.
void read_wide_record(byte_reader& reader, uint8_t type, uint32_t body_length, uint8_t allowed_kinds,
                      wide_fields& wide);

// Puts the sizes and times of `wide` into `entry`, whose 32-bit fields and
// records must hold what a reader without the records is to see: 0 as the
// original size and the compressed size capped at all ones; each time
// capped at the 32-bit range, the creation and access times in their own
// records. Any other value throws archive_corrupted, as does a stored
// entry whose two sizes differ.
void apply_wide_fields(const wide_fields& wide, archive_entry& entry);
// Reads the body of a link record, its target stored in `name_encoding`,
// into the entry. A directory entry is no link: drop_link_of_directory
// forgets a link record it had.
void drop_link_of_directory(archive_entry& entry);
void read_link_record(int name_encoding, byte_reader& reader, uint32_t body_length, archive_entry& entry);
// Reads a record that the entry headers of both formats share (mode,
// size, time, link, group) into `entry` (`wide` for the size and time
// records, whose time kinds are limited to `allowed_kinds`); a type not
// known is skipped.
void read_entry_record(int name_encoding, byte_reader& reader, uint8_t type, uint32_t body_length,
                       uint8_t allowed_kinds, archive_entry& entry, wide_fields& wide);

// Reads the body of a group record into the entry; a body of another
// length is corrupt.
void read_group_record(byte_reader& reader, uint32_t body_length, archive_entry& entry);

// Places the entry just read in its solid group, if it has one: a group
// record follows an entry of method_lzma (a file) and gives the offset at
// which that entry ended; the entry's own method is method_lzma and its
// compressed size 0. Fills the group fields of `entry`, with the
// group's size so far. Throws archive_corrupted.
void link_solid_entry(std::deque<archive_entry>& entries, archive_entry& entry);

// Reads the header block `block`, whose data the reader is at, and adds
// the entries it holds to the catalogue. Throws archive_corrupted for a
// block beyond its bounds, a damaged stream, a CRC-32 that fails, or a
// header in it with stored data or of a block.
void read_header_block(archive_handle& archive, byte_reader& reader, const archive_entry& block);

// Gives every entry of a group the group's whole size, once the catalogue
// is read.
void finish_solid_groups(std::deque<archive_entry>& entries);

using record_handler = std::function<void(uint8_t type, uint32_t body_length)>;
void read_record_chain(byte_reader& reader, uint16_t first_length, uint32_t total,
                       uint16_t header_length, const record_handler& handle_record);


}  // namespace zark
