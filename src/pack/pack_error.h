// Why the packer stopped: what failed, the file at fault, the system's
// reason and what would help, for the front end to word with its options
// as "path: what (reason); advice".
#pragma once

#include <string>

namespace zark {

// What the user can do about a problem. The front end words each one,
// naming its own options.
enum class pack_advice {
  none,
  // Paths in the tree.
  check_path,                // a PATH given that cannot be read
  exclude,                   // leave the path out
  remove_or_exclude,         // a broken link
  exclude_link_too,          // a link to what is left out
  follow_links_or_exclude,   // a link leading out of the PATHs
  exclude_some_links,        // a folder stored through too many links
  permissions_or_exclude,    // a folder or file that cannot be read
  check_file_or_exclude,     // a file that cannot be read
  pack_when_folder_still,    // a file replaced while packed
  pack_when_file_still_or_exclude,  // a file that changed size
  rename,
  rename_one,                // names that differ only in case
  rename_or_exclude,         // a name Windows cannot create
  rename_for_signature,      // the signature layout's names are Shift-JIS
  utf8_or_rename,            // a name that the encoding cannot hold
  pack_one_of_them,          // two paths stored as one
  name_from_its_folder,      // a PATH with a drive or colon
  name_from_folder_above,    // a PATH with ".."
  // The output and the stub.
  another_output_name,       // a device name
  name_a_file,               // a folder, pipe or device
  output_elsewhere,          // the output is the stub
  output_elsewhere_or_exclude,  // the output is among the files
  force_to_replace,          // the output is no archive
  check_output_folder,
  nothing_kept,
  check_output_folder_nothing_kept,
  readable_stub,
  stub_of_target,
  // Compressing.
  fewer_threads_or_lower_level,
  lower_level,
  // The installer's records.
  run_program_path,          // the program is not a file packed
  windows_program_or_linux,
  make_executable,
  try_utf8,                  // the run command's words
  licence_as_utf8,
  shorten_licence,
  leave_out_signature,       // the signature layout has no archive header
  // The files the command line names.
  check_list_name,           // --files-from
  check_licence_name,        // --license
};

struct pack_error {
  std::string what;        // empty when nothing failed
  std::string path;        // internal form; empty when no one file is at fault
  int system_reason = 0;   // the errno value the system gave; 0 for none
  pack_advice advice = pack_advice::none;

  explicit operator bool() const { return !what.empty(); }
  bool operator<(const pack_error& other) const;
};

// The one way the packer's errors are made.
pack_error pack_failure(const std::string& path, const std::string& what, int system_reason = 0,
                        pack_advice advice = pack_advice::none);

}  // namespace zark
