// What an open folder (platform.h's `directory`) holds on each system,
// shared by the files of the platform layer alone.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <vector>

#include "support/names.h"

namespace zark::platform {

// Windows reaches names by path, so a folder is its path; each level
// entered below the base is opened from the handle of the level above (not
// by its whole path, which the system would walk again for every level) and
// held open without delete sharing: while it is held it can be neither moved
// nor replaced by a reparse point. The base holds the levels above it.
struct directory {
  utf16_string path;
  std::vector<HANDLE> held;
  utf16_string final_path;  // where the system says the folder is; may be empty
  bool below_base = false;  // entered below the folder it was opened from
};

}  // namespace zark::platform
#else
namespace zark::platform {

// A folder is held by a descriptor of its own; names in it are reached with
// the *at calls relative to it, so no path is looked up twice.
struct directory {
  int fd;
};

}  // namespace zark::platform
#endif

namespace zark::platform {

// Removes the private folder of make_private_folder, if one is made, with
// everything in it: the interrupt handlers' part of the clean-up. POSIX:
// system calls only, as a signal handler may make.
void remove_private_folder_now();

}  // namespace zark::platform
