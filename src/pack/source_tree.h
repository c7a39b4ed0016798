// The files and directories that the packer is asked to store: each given
// path, directories walked recursively in sorted order, with the name each
// will have in the archive, and every problem met on the way.
#pragma once

#include <string>
#include <vector>

#include "support/file_handle.h"
#include "pack/pack_error.h"
#include "writer/writer_io.h"

namespace zark {

// One path to pack, taken inside `directory` (internal form; empty: the
// current folder) and stored without that prefix.
struct source_root {
  std::string directory;
  std::string path;  // internal form, as given
  // The path as typed, where it holds a backslash that the system takes for
  // a character of a name (POSIX): such a root is refused, since a stored
  // name cannot hold one.
  std::string typed_with_backslash;
};

struct source_item {
  std::string path;         // internal form, as the file is opened
  std::string stored_path;  // internal form, relative, backslash-separated
  bool is_directory = false;
  bool given = false;       // named in the paths, not found by a walk
  bool is_link = false;     // a symbolic link kept as a link (walk_settings::keep_links)
  std::string link_target;  // its target: "..\" levels, then names (internal form)
  bool is_program = false;  // a file whose first bytes start an x86 program (walk_settings::tell_programs)
  file_status status;       // of what the path names, a link followed; a
                            // file's identity from its open handle
};

struct walk_settings {
  std::vector<std::string> exclude;  // wildcard patterns (see path_pattern.h)
  bool follow_links = false;         // store what a link leading out of the paths names
  // Keep a symbolic link met in a walk as a link (a target for Linux) when
  // its target is relative and stays inside the path it was found under.
  bool keep_links = false;
  // Read the first bytes of each file that is not empty, while the walk
  // has it open, to tell x86 programs (solid groups keep them apart).
  bool tell_programs = false;
};

struct source_listing {
  std::vector<source_item> items;
  // Paths that cannot be packed as they are; nothing is to be written.
  std::vector<pack_error> problems;
  // Paths left out with a word to the user (pipes, sockets, devices).
  std::vector<pack_error> warnings;
};

// Collects the items for `roots`. A directory is followed by everything
// below it, names in byte order. The stored path is the given path without
// leading separators and "." components. A path that is named twice or
// reached twice is listed once.
//
// A link named as a root is followed: the user named it. A link met in a
// walk is followed when it leads to a file or folder inside the roots (it
// is stored as what it names, under its own name) or with follow_links; a
// link leading elsewhere, a dangling link, a loop of links, a link to a
// folder that holds it, a link to what an exclusion leaves out and a link
// to a folder whose content links have stored 256 times already are
// problems. Each file is opened once to prove that
// it can be read, which gives its identity everywhere; the packer opens it
// once more to write it (open_found_file).
//
// With keep_links, a link met in a walk is kept as a link instead when its
// target text is relative, written as ".." levels followed by names, and
// stays inside the given path the walk started from, read from the link's
// own folder: the target as stored names the same file once extracted. A
// dangling link of that kind is kept too, with a warning. Links found
// below a link that the walk followed are judged as without keep_links.
void collect_sources(const std::vector<source_root>& roots, const walk_settings& settings, source_listing& listing);

// Opens for reading the file the walk found as `item`: another put at its
// name since (a link to a file outside, say, which the walk would have
// refused) fails the pack.
pack_error open_found_file(const source_item& item, file_source& file);

}  // namespace zark
