// What the files of the platform layer share among themselves alone.
#pragma once

#include "support/platform.h"
#include "support/utf8.h"

namespace zark::platform {

// An open folder's descriptor (POSIX) or full path (Windows, with its long
// path prefix), for the services of child_process.h.
#ifdef _WIN32
utf16_string directory_path(directory* dir);
#else
int directory_descriptor(directory* dir);
#endif

// Removes the private folder of make_private_folder, if one is made, with
// everything in it: the interrupt handlers' part of the clean-up. POSIX:
// system calls only, as a signal handler may make.
void remove_private_folder_now();

}  // namespace zark::platform
