// The platform layer on POSIX systems, written from what the callers rely
// on: descriptors from open(2), times with futimens, growth with
// posix_fallocate. POSIX has no share modes, so share flags are accepted and
// ignored; nothing stops another process from opening a file we have open.
#include "support/platform.h"
#include "support/platform_posix.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace zark::platform {

int open_file(const std::string& name, int open_flags, int /*share_flags*/, int permission) {
  int flags = O_CLOEXEC;
  flags |= (open_flags & open_read_write) ? O_RDWR : O_RDONLY;
  if (open_flags & open_create_file) flags |= O_CREAT;
  if (open_flags & open_truncate) flags |= O_TRUNC;
  if (open_flags & open_exclusive) flags |= O_EXCL;
  if (open_flags & open_no_wait) flags |= O_NONBLOCK;
  mode_t mode = 0;
  if (permission & permission_read) mode |= 0444;
  if (permission & permission_write) mode |= 0222;
  int fd;
  do {
    fd = ::open(name.c_str(), flags, mode);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1) {
    // The Windows C run time answers EACCES for a directory in the way.
    if (errno == EISDIR) errno = EACCES;
    return -1;
  }
  // The C run time refuses to open a directory as a file; so do we. A
  // read-write open of a directory has already failed with EISDIR, so only
  // a read-only one needs the check (one system call less per extracted
  // file).
  struct stat st;
  if ((flags & O_RDWR) == 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  // Reads wait for data again, as on any file.
  if ((flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == -1) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

void close_file(int fd) { ::close(fd); }

namespace {
// Moves `count` bytes with read(2) or write(2), going on after a signal or a
// partial transfer, as the Windows run time's calls do for files: the count
// moved, short only at the end of the file or on an error after some bytes.
template <typename Buffer, typename Transfer>
int transfer_all(int fd, Buffer* buffer, uint32_t count, Transfer transfer) {
  if (count > INT_MAX) count = INT_MAX;
  uint32_t done = 0;
  while (done < count) {
    const ssize_t n = transfer(fd, buffer + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? static_cast<int>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return static_cast<int>(done);
}
}  // namespace

int read_file(int fd, void* buffer, uint32_t count) {
  return transfer_all(fd, static_cast<char*>(buffer), count, ::read);
}

int write_file(int fd, const void* buffer, uint32_t count) {
  return transfer_all(fd, static_cast<const char*>(buffer), count, ::write);
}

int read_file_at(int fd, int64_t offset, void* buffer, uint32_t count) {
  char* const bytes = static_cast<char*>(buffer);
  // Each call reads at the offset of the byte it fills.
  auto read_at = [offset, bytes](int file, char* into, size_t n) {
    return ::pread(file, into, n, static_cast<off_t>(offset + (into - bytes)));
  };
  return transfer_all(fd, bytes, count, read_at);
}

int64_t copy_file_data(int from_fd, int64_t from_offset, int to_fd, int64_t to_offset, uint32_t count) {
#ifdef __linux__
  loff_t from = static_cast<loff_t>(from_offset);
  loff_t to = static_cast<loff_t>(to_offset);
  ssize_t n;
  do {
    n = ::copy_file_range(from_fd, &from, to_fd, &to, count, 0);
  } while (n < 0 && errno == EINTR);
  return n;
#else
  (void)from_fd;
  (void)from_offset;
  (void)to_fd;
  (void)to_offset;
  (void)count;
  errno = ENOSYS;
  return -1;
#endif
}

int64_t seek_file(int fd, int64_t offset, int origin) {
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  const off_t r = ::lseek(fd, static_cast<off_t>(offset), whence);
  return r == static_cast<off_t>(-1) ? -1 : static_cast<int64_t>(r);
}


int status_of_file(int fd, file_status* status) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  fill_status(st, status);
  return 0;
}

int status_of_path(const std::string& name, file_status* status) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return -1;
  fill_status(st, status);
  return 0;
}

int status_of_link(const std::string& name, file_status* status) {
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0) return -1;
  fill_status(st, status);
  return 0;
}

bool resolve_path(const std::string& name, std::string& resolved) {
  char* found = ::realpath(name.c_str(), nullptr);
  if (found == nullptr) return false;
  resolved = found;
  std::free(found);
  return true;
}

bool set_end_of_file(int fd) {
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (position < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  if (position > st.st_size) {
    // Allocate the blocks, so that success proves the room as it does on
    // Windows; fall back to a sparse extension only where the file system
    // cannot allocate in advance.
    const int r = posix_fallocate(fd, st.st_size, position - st.st_size);
    if (r == 0) return true;
    if (r != EOPNOTSUPP && r != EINVAL) return false;
  }
  return ::ftruncate(fd, position) == 0;
}

int preallocate(int fd, int64_t offset, int64_t length) {
#ifdef __linux__
  // Allocation beyond the end is not held to the file size limit; growing
  // the file would be, so hold it here.
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<uint64_t>(offset) + static_cast<uint64_t>(length) > limit.rlim_cur)
    return 0;
  int r;
  do {
    r = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(length));
  } while (r != 0 && errno == EINTR);
  if (r == 0) return 1;
  return (errno == EOPNOTSUPP || errno == ENOSYS) ? -1 : 0;
#else
  (void)fd;
  (void)offset;
  (void)length;
  return -1;
#endif
}


void set_file_times(int fd, int64_t write_time, const int64_t* /*creation_time*/, const int64_t* access_time) {
  struct timespec times[2];
  fill_times(times, write_time, access_time);
  ::futimens(fd, times);
}

bool read_link(const std::string& name, std::string& target) {
  char buffer[4097];
  const ssize_t got = ::readlink(name.c_str(), buffer, sizeof buffer);
  if (got < 0) return false;
  if (static_cast<size_t>(got) == sizeof buffer) {
    errno = ENAMETOOLONG;
    return false;
  }
  target.assign(buffer, static_cast<size_t>(got));
  return true;
}

bool set_file_attributes(const std::string& name, uint32_t attributes) {
  // Only the read-only bit has a POSIX meaning: no write permission.
  if ((attributes & attribute_read_only) == 0) return true;
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return false;
  return ::chmod(name.c_str(), st.st_mode & ~static_cast<mode_t>(0222) & 07777) == 0;
}

bool set_attributes_of_file(int fd, uint32_t attributes) {
  if ((attributes & attribute_read_only) == 0) return true;
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  return ::fchmod(fd, st.st_mode & ~static_cast<mode_t>(0222) & 07777) == 0;
}

uint32_t creation_mask() {
  // The mask can only be read by setting it: once, and set back at once.
  static const uint32_t mask = [] {
    const mode_t old = ::umask(0);
    ::umask(old);
    return static_cast<uint32_t>(old & 0777);
  }();
  return mask;
}

bool set_permissions_of_file(int fd, uint32_t permissions) {
  return ::fchmod(fd, static_cast<mode_t>(permissions & 0777)) == 0;
}

bool list_directory(const std::string& name, std::vector<std::string>& names) {
  DIR* dir = ::opendir(name.c_str());
  if (dir == nullptr) return false;
  while (const struct dirent* item = ::readdir(dir)) {
    const std::string entry = item->d_name;
    if (entry != "." && entry != "..") names.push_back(entry);
  }
  ::closedir(dir);
  return true;
}


bool make_directory(const std::string& name) { return ::mkdir(name.c_str(), 0777) == 0; }

bool remove_file(const std::string& name) { return ::unlink(name.c_str()) == 0; }

}  // namespace zark::platform
