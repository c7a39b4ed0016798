// What the files of the POSIX platform layer share (platform_posix.h).
#include "support/platform_posix.h"

namespace zark::platform {

void fill_status(const struct stat& st, file_status* status) {
  status->size = static_cast<int64_t>(st.st_size);
  // A file has one type, so at most one test holds; a socket, pipe or device gets mode 0.
  status->mode = S_ISDIR(st.st_mode)   ? mode_directory
                 : S_ISREG(st.st_mode) ? mode_regular
                 : S_ISLNK(st.st_mode) ? mode_link
                                       : 0;
  status->modification_time = static_cast<int64_t>(st.st_mtime);
  status->access_time = static_cast<int64_t>(st.st_atime);
  status->creation_time = 0;
  status->has_creation_time = false;
  // Only the owner's write bit counts: 0444 is read-only, 0644 is not, whoever runs the program.
  status->is_read_only = (st.st_mode & S_IWUSR) == 0;
  // The mask drops the set-user-ID, set-group-ID and sticky bits, so 04755 is kept as 0755.
  status->permissions = static_cast<uint32_t>(st.st_mode & 0777);
  status->has_permissions = true;
  status->device = static_cast<uint64_t>(st.st_dev);
  status->file_index = static_cast<uint64_t>(st.st_ino);
}

// Linux keeps no creation time that a program may set.
void fill_times(struct timespec (&times)[2], int64_t write_time, const int64_t* access_time) {
  if (access_time != nullptr) {
    times[0].tv_sec = static_cast<time_t>(*access_time);
    times[0].tv_nsec = 0;
  } else {
    times[0].tv_sec = 0;
    // With UTIME_OMIT here the system ignores tv_sec and leaves the access time alone.
    times[0].tv_nsec = UTIME_OMIT;
  }
  times[1].tv_sec = static_cast<time_t>(write_time);
  times[1].tv_nsec = 0;
}

}  // namespace zark::platform
