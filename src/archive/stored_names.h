// Archived names and texts as stored bytes, both ways: the writer encodes
// with the same module the reader decodes with, so that the packer can
// check that a name reads back unchanged.
#pragma once

#include <string>

namespace zark {

// An internal path (UTF-8, backslash-separated) in a stored encoding (1, 2,
// 17, 18): each component converted on its own, components joined by the
// stored separator (a NUL byte; a 32-bit 0 unit in encoding 2). Any other
// encoding gives the empty string.
std::string encode_stored_path(const std::string& internal, int name_encoding);

// The internal form of stored name or text bytes in `name_encoding` (1, 2,
// 17, 18; any other gives the empty string). The stored separator becomes
// a backslash. In encoding 2 a trailing part of a unit is ignored (the
// reader refuses such lengths).
std::string decode_stored_text(std::string bytes, int name_encoding);

// A text of the signature format: Shift-JIS, with or without the closing
// NUL; and back, from bytes without it.
std::string encode_signature_text(const std::string& internal, bool nul_terminated);
std::string decode_signature_text(const std::string& bytes);

// A directory path of the signature format: Shift-JIS components joined by
// the byte 0x01, closed by a NUL; and back, from bytes without the NUL.
std::string encode_signature_directory(const std::string& internal);
std::string decode_signature_directory(const std::string& bytes);

}  // namespace zark
