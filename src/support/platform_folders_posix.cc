// The platform layer's folders on POSIX systems: a folder held by a
// descriptor of its own, and the names in it reached with the *at calls.
#include "support/platform.h"
#include "support/platform_internal.h"
#include "support/platform_posix.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace zark::platform {

// --- Folders below a target -------------------------------------------------

namespace {
#ifdef O_PATH
// Enough to look names up and make them; needs no read permission.
constexpr int directory_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

int open_at(int base, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(base, name, flags, mode);
  } while (fd == -1 && errno == EINTR);
  return fd;
}

directory* hold(int fd) {
  if (fd == -1) return nullptr;
  return new directory{fd};
}
}  // namespace

directory* open_directory(const std::string& name) {
  return hold(open_at(AT_FDCWD, name.empty() ? "." : name.c_str(), directory_flags));
}

directory* open_directory_beneath(directory* base, const std::vector<std::string>& components, size_t made,
                                  uint32_t permissions, size_t* failed, size_t* first_made) {
  int current = -1;  // -1: still at base
  if (first_made != nullptr) *first_made = SIZE_MAX;
  auto fail = [&current, failed](size_t level, int err) -> directory* {
    if (current != -1) ::close(current);
    if (failed != nullptr) *failed = level;
    errno = err;
    return nullptr;
  };
  for (size_t level = 0; level < components.size(); ++level) {
    const std::string& component = components[level];
    if (component.empty() || component == ".") continue;
    if (component == "..") return fail(level, EINVAL);
    const int from = current == -1 ? base->fd : current;
    // O_NOFOLLOW: a link as the last part of the name is not entered; with
    // O_DIRECTORY that fails (ELOOP or ENOTDIR), as a file in the way does.
    int next = open_at(from, component.c_str(), directory_flags | O_NOFOLLOW);
    if (next == -1 && errno == ENOENT && level < made) {
      if (::mkdirat(from, component.c_str(), static_cast<mode_t>(permissions & 0777)) == 0) {
        if (first_made != nullptr && *first_made == SIZE_MAX) *first_made = level;
      } else if (errno != EEXIST) {
        return fail(level, errno);
      }
      next = open_at(from, component.c_str(), directory_flags | O_NOFOLLOW);
    }
    if (next == -1) return fail(level, errno);
    if (current != -1) ::close(current);
    current = next;
  }
  if (current == -1) current = ::fcntl(base->fd, F_DUPFD_CLOEXEC, 0);
  return hold(current);
}

void close_directory(directory* dir) {
  if (dir == nullptr) return;
  ::close(dir->fd);
  delete dir;
}

int status_in(directory* dir, const std::string& name, file_status* status) {
  struct stat st;
  if (::fstatat(dir->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  fill_status(st, status);
  return 0;
}

int create_file_in(directory* dir, const std::string& name, uint32_t permissions) {
  // O_EXCL fails on any existing name, a dangling link included; O_NOFOLLOW
  // says the same once more.
  return open_at(dir->fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 static_cast<mode_t>(permissions & 0777));
}

uint32_t process_id() {
  static const uint32_t id = static_cast<uint32_t>(::getpid());
  return id;
}

bool rename_in(directory* dir, const std::string& from, const std::string& to) {
  return ::renameat(dir->fd, from.c_str(), dir->fd, to.c_str()) == 0;
}

bool remove_in(directory* dir, const std::string& name) { return ::unlinkat(dir->fd, name.c_str(), 0) == 0; }

bool set_attributes_of_directory(directory*, uint32_t) { return true; }

bool make_link_in(directory* dir, const std::string& target, const std::string& name) {
  return ::symlinkat(target.c_str(), dir->fd, name.c_str()) == 0;
}

bool set_link_times_in(directory* dir, const std::string& name, int64_t write_time, const int64_t* access_time) {
  struct timespec times[2];
  fill_times(times, write_time, access_time);
  return ::utimensat(dir->fd, name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool set_times_of_directory(directory* dir, int64_t write_time, const int64_t* /*creation_time*/,
                            const int64_t* access_time) {
  // As for the mode: the folder itself, ".", is opened, which follows no
  // link, since a folder held for a path only takes no times.
  const int fd = open_at(dir->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd == -1) return false;
  struct timespec times[2];
  fill_times(times, write_time, access_time);
  const bool done = ::futimens(fd, times) == 0;
  ::close(fd);
  return done;
}

bool set_permissions_of_directory(directory* dir, uint32_t permissions) {
  // A folder held for a path only (O_PATH) cannot be given a mode: the
  // folder itself, ".", is opened for that, which follows no link.
  const int fd = open_at(dir->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd == -1) return false;
  const bool done = ::fchmod(fd, static_cast<mode_t>(permissions & 0777)) == 0;
  ::close(fd);
  return done;
}

std::string read_download_mark(const std::string&, size_t) { return std::string(); }

bool write_download_mark_in(directory*, const std::string&, const std::string&) { return false; }

void remove_download_mark_in(directory*, const std::string&) {}

// The descriptor of an open folder, for the services of child_process.h.
int directory_descriptor(directory* dir) { return dir->fd; }

void move_download_mark_in(directory*, const std::string&, const std::string&) {}

}  // namespace zark::platform
