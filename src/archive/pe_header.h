// The two fields of a Windows program's header that Authenticode signing
// rewrites: the checksum of the optional header and the security entry of
// its data directory, which points at the certificate table that signing
// appends at the end of the file. The locator reads the archive in front of
// that table, the check of the executable part counts both fields as
// zeros, and the packer writes the checksum as 0.
//
// Everything here is read from a file that may be hostile: every offset is
// checked against the bytes at hand before it is used.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zark {

// The DOS header holds the offset of the PE header at 0x3C (little-endian).
constexpr uint32_t pe_header_pointer_offset = 0x3C;
constexpr uint32_t pe_dos_header_length = pe_header_pointer_offset + 4;
// The PE header is looked for only this far into the file.
constexpr uint32_t pe_header_limit = 65536;
// Bytes from the PE header's start that hold every field read: the
// signature, the file header and a PE32+ optional header up to the end of
// its security entry.
constexpr uint32_t pe_fields_span = 4 + 20 + 112 + 5 * 8;
// Widths of the two fields.
constexpr uint32_t pe_checksum_length = 4;
constexpr uint32_t pe_security_entry_length = 8;
// Signing pads the file to a multiple of 8 bytes with zeros before the
// certificate table.
constexpr uint32_t certificate_alignment = 8;

struct pe_signing_fields {
  uint32_t checksum_offset = 0;        // file offset of the checksum
  uint32_t security_entry_offset = 0;  // file offset of the security entry
  uint32_t table_offset = 0;           // what the security entry holds
  uint32_t table_size = 0;
};

// The offset of the PE header that the DOS header `dos`
// (pe_dos_header_length bytes) names; 0 when the bytes are no DOS header
// ("MZ") or the offset lies beyond pe_header_limit.
uint32_t pe_header_offset(const uint8_t* dos);

// True when the pe_signature_length bytes at `header`, where the DOS header
// points, are the PE header's signature ("PE" and two zeros).
constexpr uint32_t pe_signature_length = 4;
bool is_pe_signature(const uint8_t* header);

// Reads the fields from `header`, the `length` bytes at `header_offset` in
// the file, which should begin with the PE header. False when they do not
// hold a PE32 or PE32+ header whose optional header and data directory
// reach the security entry.
bool read_pe_signing_fields(const uint8_t* header, size_t length, uint32_t header_offset,
                            pe_signing_fields& fields);

}  // namespace zark
