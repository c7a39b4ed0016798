// The folders an extraction writes into: the target, opened once as the
// user named it (links included), and the folders below it, reached and
// made one level at a time from the target without entering a link.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/errors.h"
#include "support/folder.h"

namespace zark {

// Where an entry goes: the open folder that holds it and its name there.
struct entry_place {
  const folder_handle* folder = nullptr;  // null when the place cannot be reached
  system_name name;                       // one component
  size_t depth = 0;                       // folder levels between the target and `folder`
  error_code failure = ok;                // why, when folder is null
  bool failed_in_directory = false;       // the failure lies in the stored directory's levels
};

class output_folders {
 public:
  // Opens the target (internal form; empty: the current folder). False
  // when it cannot be opened; place then fails every entry with the code of
  // the reason (or cannot_write).
  bool open(const std::string& target);

  // The target; closed when it could not be opened.
  const folder_handle& target() const { return target_; }

  // The place of an entry whose stored directory is `directory` (empty when
  // pathnames are left out) and whose name is `name`, both internal form.
  // Both are split where the system will see separators (names.h): the
  // directory's levels are made where missing, and the levels that the name
  // itself holds before its last component must exist already, as a name
  // with a separator says of a folder. Every level is entered from the one
  // above without following a link. Failures: invalid_parameter (a
  // component no name can be made of), cannot_write (a directory level not
  // made, or a link or file in the way), not_found (a level of the name
  // missing), or the code of the system's reason. `is_directory` picks the
  // code for a target that could not be opened. The folder stays valid
  // until the next call.
  //
  // A level made here is made open to its owner only (0700 less the mask
  // on POSIX): it may be the folder of a private entry that the archive
  // lists later. made_folders names it for the last pass to widen.
  entry_place place(const std::string& directory, const std::string& name, bool is_directory);

  // The path below the target (internal form, its levels joined by
  // backslashes) of every folder that place made on the way to an entry,
  // in the order they were made, and how many levels a path holds.
  const std::vector<std::string>& made_folders() const { return made_; }
  static size_t depth_of(const std::string& path);

  // The bits of a folder made on the way.
  static constexpr uint32_t made_folder_permissions = 0700;

 private:
  // A folder reached before, under its levels joined by a zero byte (no
  // level holds one).
  struct reached {
    std::string key;
    folder_handle folder;
  };
  // The folders reached last, the latest first, at most kept_folders. An
  // archive lists the entries of one folder together, or those of one kind
  // by name across many folders: a folder found here is not walked again
  // level by level, and the deepest one found on an entry's way is where
  // its walk starts. Each holds a handle: the bound stays well below the
  // handles a process may commonly hold (1,024 on Linux), and where the
  // system has none left, the older half is let go.
  static constexpr size_t kept_folders = 512;

  // The kept folder of `key`, moved to the front; null when not kept.
  reached* find_kept(const std::string& key);

  folder_handle target_;
  error_code open_failure_ = ok;  // why the target could not be opened
  std::list<reached> recent_;
  std::unordered_map<std::string, std::list<reached>::iterator> kept_;
  std::string key_;  // scratch
  std::vector<std::string> levels_;  // scratch, kept to save allocations
  std::vector<std::string> name_levels_;
  std::vector<std::string> made_;
};

}  // namespace zark
