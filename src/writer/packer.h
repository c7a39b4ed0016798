// Making an archive or a self-extracting file from files and directories on
// disk: the packer's work, below its command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writer/pack_error.h"

namespace zark {

struct pack_options {
  std::string output;              // internal form
  std::vector<std::string> paths;  // internal form, as given
  std::string stub;                // the executable part; empty for a bare archive
  uint8_t format = 0;              // magic_format or signature_format
  int name_encoding = 17;          // magic format: 1, 2, 17 or 18
  bool store = false;              // method 0 instead of ZAR
};

// Called after each entry with the entries done, their count, and the bytes
// of input read so far.
using pack_progress = void (*)(size_t done, size_t total, uint64_t bytes, void* data);

// True when `stored_path` (internal form) reads back unchanged from its
// stored bytes in `name_encoding` (the signature format: Shift-JIS with
// 0x01 separators, `signature` true). Malformed UTF-8 never does: another
// system's extractor would turn it into other characters.
bool name_round_trips(const std::string& stored_path, int name_encoding, bool signature);

// Why the file or directory at `stored_path` cannot be an entry of the
// archive that `options` describe: a name that would not read back
// unchanged, or a path too long for the header's 16-bit lengths. Empty when
// it can.
std::string storage_problem(const std::string& stored_path, bool is_directory, const pack_options& options);

// Writes the archive to a new temporary file beside the output and renames
// it into place only when complete. An error names the file at fault;
// nothing is left behind and an existing output is not touched. The output
// itself is refused as an input; met in a directory being packed, it is
// left out. A file whose size changes while it is read fails the pack.
pack_error pack(const pack_options& options, pack_progress progress = nullptr, void* progress_data = nullptr);

}  // namespace zark
