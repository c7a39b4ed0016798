// The platform layer on POSIX systems, written from what the callers rely
// on: descriptors from open(2), times with futimens, growth with
// posix_fallocate. POSIX has no share modes, so share flags are accepted and
// ignored; nothing stops another process from opening a file we have open.
#include "support/platform.h"
#include "support/platform_internal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace zark::platform {

namespace {

std::string program_argument;

std::string working_folder() {
  char buffer[PATH_MAX + 1];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

bool is_executable_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program's path from its first argument, found as execvp finds a
// command: a name holding a '/' as it is, any other name in each folder of
// the PATH (an empty entry is the working folder; no PATH means the
// system's default). Made absolute and free of links when possible.
std::string path_from_program_argument() {
  const std::string& name = program_argument;
  if (name.empty()) return std::string();
  std::string found;
  if (name.find('/') != std::string::npos) {
    found = name;
  } else {
    const char* search = std::getenv("PATH");
    const std::string folders = search != nullptr ? search : "/bin:/usr/bin";
    size_t start = 0;
    for (;;) {
      const size_t end = std::min(folders.find(':', start), folders.size());
      const std::string folder = folders.substr(start, end - start);
      const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
      if (is_executable_file(candidate)) {
        found = candidate;
        break;
      }
      if (end == folders.size()) return std::string();
      start = end + 1;
    }
  }
  char resolved[PATH_MAX + 1];
  if (::realpath(found.c_str(), resolved) != nullptr) return std::string(resolved);
  if (found[0] == '/') return found;
  const std::string here = working_folder();
  return here.empty() ? std::string() : here + "/" + found;
}

}  // namespace

void set_program_argument(const char* argument) { program_argument = argument != nullptr ? argument : ""; }

std::string executable_path() {
  char buffer[PATH_MAX + 1];
  const ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n > 0) return std::string(buffer, static_cast<size_t>(n));
  return path_from_program_argument();
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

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

namespace {
void fill_status(const struct stat& st, file_status* status) {
  status->size = static_cast<int64_t>(st.st_size);
  status->mode = S_ISDIR(st.st_mode)   ? mode_directory
                 : S_ISREG(st.st_mode) ? mode_regular
                 : S_ISLNK(st.st_mode) ? mode_link
                                       : 0;
  status->modification_time = static_cast<int64_t>(st.st_mtime);
  status->access_time = static_cast<int64_t>(st.st_atime);
  status->creation_time = 0;
  status->has_creation_time = false;
  status->is_read_only = (st.st_mode & S_IWUSR) == 0;
  status->permissions = static_cast<uint32_t>(st.st_mode & 0777);
  status->has_permissions = true;
  status->device = static_cast<uint64_t>(st.st_dev);
  status->file_index = static_cast<uint64_t>(st.st_ino);
}
}  // namespace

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

namespace {
// Linux keeps no creation time that a program may set.
void fill_times(struct timespec (&times)[2], int64_t write_time, const int64_t* access_time) {
  if (access_time != nullptr) {
    times[0].tv_sec = static_cast<time_t>(*access_time);
    times[0].tv_nsec = 0;
  } else {
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
  }
  times[1].tv_sec = static_cast<time_t>(write_time);
  times[1].tv_nsec = 0;
}
}  // namespace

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

bool rename_file(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool make_executable(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return false;
  const mode_t read_bits = st.st_mode & 0444;
  return ::chmod(name.c_str(), (st.st_mode & 07777) | (read_bits >> 2)) == 0;
}

uint64_t monotonic_milliseconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

// A terminal takes bytes in the locale's code set.
bool is_console(int) { return false; }

void write_console(int, const char16_t*, size_t) {}

uint32_t utf16_to_output_char(uint16_t unit) { return utf16_to_cp932_char(unit); }

int native_console_encoding() { return native_name_encoding(); }

bool make_directory(const std::string& name) { return ::mkdir(name.c_str(), 0777) == 0; }

bool remove_file(const std::string& name) { return ::unlink(name.c_str()) == 0; }

// --- Folders below a target -------------------------------------------------

// A folder is held by a descriptor of its own; names in it are reached with
// the *at calls relative to it, so no path is looked up twice.
struct directory {
  int fd;
};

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

// --- Interrupts ----------------------------------------------------------------

namespace {
// What the handler removes: a name in a folder, written before `armed` is
// set, so that the handler never sees half a name.
volatile sig_atomic_t armed = 0;
int cleanup_folder = -1;
char cleanup_name[256];
// An interrupt while held is only noted; the release carries it out.
volatile sig_atomic_t held = 0;
volatile sig_atomic_t pending = 0;

void clean_up_and_exit() {
  if (armed) ::unlinkat(cleanup_folder, cleanup_name, 0);
  remove_private_folder_now();
  ::_exit(1);
}

extern "C" void on_interrupt(int) {
  if (held) {
    pending = 1;
    return;
  }
  clean_up_and_exit();
}
}  // namespace

void install_interrupt_handlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_interrupt;
  // A call interrupted while interrupts are held goes on as if nothing came.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  // Every signal whose default is to end the process and that may be
  // caught (SIGKILL and SIGSTOP cannot; SIGXFSZ is ignored below).
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                            SIGPROF, SIGXCPU}) {
    struct sigaction old;
    // A signal ignored by whoever started us (nohup, a background job)
    // stays ignored.
    if (::sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &action, nullptr);
  }
  std::signal(SIGXFSZ, SIG_IGN);
}

void remove_on_interrupt(directory* dir, const std::string& name) {
  armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (dir == nullptr || name.size() >= sizeof cleanup_name) return;
  std::memcpy(cleanup_name, name.c_str(), name.size() + 1);
  cleanup_folder = dir->fd;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  armed = 1;
}

void hold_interrupts() {
  held = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void release_interrupts() {
  held = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // An interrupt from here on runs the handler in full; one noted before
  // is carried out now.
  if (pending) clean_up_and_exit();
}

// Threads: POSIX threads. The wrappers hold the system objects so that
// callers see only opaque pointers.

struct thread {
  pthread_t id;
  void (*entry)(void*);
  void* argument;
};

struct mutex {
  pthread_mutex_t m;
};

struct condition {
  pthread_cond_t c;
};

namespace {
void* run_thread(void* t) {
  auto* self = static_cast<thread*>(t);
  self->entry(self->argument);
  return nullptr;
}

// Workers decode and encode with frames of a few KiB; a small stack keeps
// the memory of many of them low.
constexpr size_t thread_stack_size = 256 * 1024;
}  // namespace

thread* start_thread(void (*entry)(void*), void* argument) {
  auto* t = new (std::nothrow) thread{pthread_t(), entry, argument};
  if (t == nullptr) return nullptr;
  pthread_attr_t attributes;
  bool started = false;
  if (pthread_attr_init(&attributes) == 0) {
    pthread_attr_setstacksize(&attributes, thread_stack_size);
    started = pthread_create(&t->id, &attributes, run_thread, t) == 0;
    pthread_attr_destroy(&attributes);
  }
  if (!started) {
    delete t;
    return nullptr;
  }
  return t;
}

void join_thread(thread* t) {
  if (t == nullptr) return;
  pthread_join(t->id, nullptr);
  delete t;
}

mutex* create_mutex() {
  auto* m = new (std::nothrow) mutex;
  if (m != nullptr && pthread_mutex_init(&m->m, nullptr) != 0) {
    delete m;
    return nullptr;
  }
  return m;
}

void destroy_mutex(mutex* m) {
  if (m == nullptr) return;
  pthread_mutex_destroy(&m->m);
  delete m;
}

void lock_mutex(mutex* m) { pthread_mutex_lock(&m->m); }
void unlock_mutex(mutex* m) { pthread_mutex_unlock(&m->m); }

condition* create_condition() {
  auto* c = new (std::nothrow) condition;
  if (c != nullptr && pthread_cond_init(&c->c, nullptr) != 0) {
    delete c;
    return nullptr;
  }
  return c;
}

void destroy_condition(condition* c) {
  if (c == nullptr) return;
  pthread_cond_destroy(&c->c);
  delete c;
}

void wait_condition(condition* c, mutex* m) { pthread_cond_wait(&c->c, &m->m); }
void wake_one(condition* c) { pthread_cond_signal(&c->c); }
void wake_all(condition* c) { pthread_cond_broadcast(&c->c); }

unsigned available_processors() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
#endif
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

bool environment_variable(const char* name, std::string& value) {
  const char* found = std::getenv(name);
  if (found == nullptr) return false;
  value = found;
  return true;
}

}  // namespace zark::platform

namespace zark::platform {

std::string read_download_mark(const std::string&, size_t) { return std::string(); }

bool write_download_mark_in(directory*, const std::string&, const std::string&) { return false; }

void remove_download_mark_in(directory*, const std::string&) {}

// The descriptor of an open folder, for the services of child_process.h.
int directory_descriptor(directory* dir) { return dir->fd; }

void move_download_mark_in(directory*, const std::string&, const std::string&) {}

}  // namespace zark::platform
