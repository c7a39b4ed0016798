// The packer's side of the installer's records: the program to run after
// extraction and the licence, checked against what is packed, and laid out
// as records of the archive header.
#pragma once

#include <string>
#include <vector>

#include "writer/archive_layout.h"
#include "pack/pack_error.h"
#include "pack/packer.h"

namespace zark {

// The program's path as typed (either slash separates; "." components and
// repeated separators dropped) in the internal form. False, with `path`
// unchanged, for an absolute path, a drive, a ".." component or nothing.
bool normalize_program_path(const std::string& typed, std::string& path);

// Adds a problem for each way the run command or the licence of `options`
// cannot go into the archive of `items`: a program that is not one of the
// files packed, without an execute bit for Linux, not a program Windows
// starts for Windows; words or licence the name encoding cannot hold or
// holding controls; records too long for the archive header; the
// signature format, which has no archive header to hold them.
void check_install(const pack_options& options, const std::vector<source_item>& items,
                   std::vector<pack_error>& problems);

// Whether the run command's words and the licence read back unchanged from
// `name_encoding`: the encoding chosen from the names must hold them too.
bool install_texts_fit(const pack_options& options, int name_encoding);

// The records of the archive header for `options` (none when it has no
// run command and no licence).
std::vector<raw_record> install_header_records(const pack_options& options);

// Whether Windows starts `name` (internal form) as a program by its
// extension: .exe and .com directly, .bat and .cmd through the command
// interpreter.
bool is_windows_program_name(const std::string& name);

}  // namespace zark
