// What the files of the POSIX platform layer share among themselves alone:
// the folder's record and the conversions of status and times. Included by
// *_posix.cc files only.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>

#include "support/platform.h"

namespace zark::platform {

// A folder is held by a descriptor of its own; names in it are reached with
// the *at calls relative to it, so no path is looked up twice.
struct directory {
  int fd;
};


// The file status of a stat(2) result.
void fill_status(const struct stat& st, file_status* status);

// The access and modification times for futimens and utimensat: the
// access time left as it is when none is given.
void fill_times(struct timespec (&times)[2], int64_t write_time, const int64_t* access_time);

}  // namespace zark::platform
