// Programs started after an extraction, and the private folder, on POSIX
// systems.
#include "support/child_process.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/platform_internal.h"

extern char** environ;

namespace zark::platform {

namespace {

// The signals whose default ends the process and which may be caught: the
// interrupts this program cleans up for.
constexpr int passed_signals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGPIPE, SIGQUIT, SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

volatile sig_atomic_t child_id = 0;

// An interrupt while the program runs: the program decides. One sent by the
// terminal has reached it already; any other is passed on.
extern "C" void pass_on(int signal_number, siginfo_t* info, void*) {
  if (child_id > 0 && (info == nullptr || info->si_code != SI_KERNEL)) ::kill(child_id, signal_number);
}

// The private folder's path, for the interrupt handler.
char private_path[4096];
volatile sig_atomic_t private_armed = 0;

struct dirent64_record {
  uint64_t ino;
  int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

// One pass over the folder `fd`: every name removed that can be. Returns
// the descriptor of a folder found not empty (opened without following a
// link, made enterable), or -1 when none was.
int empty_folder(int fd) {
  alignas(8) char buffer[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (;;) {
    const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (got <= 0) return -1;
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64_record*>(buffer + at);
      at += entry->reclen;
      const char* name = entry->name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      if (::unlinkat(fd, name, 0) == 0 || errno != EISDIR) continue;
      if (::unlinkat(fd, name, AT_REMOVEDIR) == 0) continue;
      const int inner = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner == -1) {
        ::fchmodat(fd, name, 0700, 0);
        continue;
      }
      ::fchmod(inner, 0700);
      return inner;
    }
  }
}

// Removes `root` and everything in it with system calls alone (an interrupt
// handler calls it), entering no link. Goes down into each folder that is
// not empty and back up through "..", the folder being private; bounded in
// steps, so that a name that cannot be removed ends it.
bool remove_tree(const char* root) {
  int fd = ::open(root, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd == -1) return errno == ENOENT;
  ::fchmod(fd, 0700);
  long depth = 0;
  for (long steps = 0; steps < 1000000; ++steps) {
    const int inner = empty_folder(fd);
    if (inner != -1) {
      ::close(fd);
      fd = inner;
      ++depth;
      continue;
    }
    if (depth == 0) break;
    const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    if (parent == -1) return false;
    fd = parent;
    --depth;
  }
  ::close(fd);
  return ::rmdir(root) == 0;
}

// The program's path below the working folder as execve takes it, after
// checking each level: "./a/b/name".
bool program_path(const child_program& program, std::string& path) {
  std::vector<std::string> levels(program.program.begin(), program.program.end() - 1);
  directory* folder = open_directory_beneath(program.folder, levels, 0, 0);
  if (folder == nullptr) return false;
  struct stat st;
  const int found = ::fstatat(directory_descriptor(folder), program.program.back().c_str(), &st, AT_SYMLINK_NOFOLLOW);
  const int saved = errno;
  close_directory(folder);
  if (found != 0 || !S_ISREG(st.st_mode)) {
    errno = found != 0 ? saved : S_ISLNK(st.st_mode) ? ELOOP : EACCES;
    return false;
  }
  path = ".";
  for (const std::string& level : program.program) path += "/" + level;
  return true;
}

// The inherited environment with the program's variables set.
std::vector<std::string> environment_of(const child_program& program) {
  std::vector<std::string> out;
  for (char** v = environ; v != nullptr && *v != nullptr; ++v) {
    bool replaced = false;
    for (const auto& [name, value] : program.environment)
      if (std::strncmp(*v, name.c_str(), name.size()) == 0 && (*v)[name.size()] == '=') replaced = true;
    if (!replaced) out.emplace_back(*v);
  }
  for (const auto& [name, value] : program.environment) out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// The child's part, after fork: system calls only.
[[noreturn]] void start_child(int folder_fd, const char* path, char** argv, char** envp, int report_fd,
                              const sigset_t& mask) {
  for (int signal_number : passed_signals) {
    struct sigaction old;
    if (::sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) ::signal(signal_number, SIG_DFL);
  }
  ::signal(SIGXFSZ, SIG_DFL);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  int err = 0;
  if (::fchdir(folder_fd) != 0) {
    err = errno;
  } else {
#ifdef SYS_execveat
    ::syscall(SYS_execveat, AT_FDCWD, path, argv, envp, AT_SYMLINK_NOFOLLOW);
    err = errno;
    if (err == ENOSYS)
#endif
    {
      ::execve(path, argv, envp);
      err = errno;
    }
  }
  while (::write(report_fd, &err, sizeof err) == -1 && errno == EINTR) {
  }
  ::_exit(127);
}

}  // namespace

void remove_private_folder_now() {
  if (private_armed) remove_tree(private_path);
}

int run_program_in(const child_program& program) {
  if (program.folder == nullptr || program.program.empty()) {
    errno = EINVAL;
    return -1;
  }
  std::string path;
  if (!program_path(program, path)) return -1;
  std::vector<std::string> argument_texts{path};
  argument_texts.insert(argument_texts.end(), program.arguments.begin(), program.arguments.end());
  std::vector<std::string> environment_texts = environment_of(program);
  std::vector<char*> argv = pointers(argument_texts);
  std::vector<char*> envp = pointers(environment_texts);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  // The interrupts wait until the handler that passes them on is in place.
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::fork();
  if (pid == 0)
    start_child(directory_descriptor(program.folder), path.c_str(), argv.data(), envp.data(), report[1], previous);
  ::close(report[1]);
  if (pid == -1) {
    const int saved = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(report[0]);
    errno = saved;
    return -1;
  }
  struct sigaction passing, kept[sizeof passed_signals / sizeof passed_signals[0]];
  std::memset(&passing, 0, sizeof passing);
  passing.sa_sigaction = pass_on;
  passing.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&passing.sa_mask);
  child_id = pid;
  for (size_t i = 0; i < sizeof passed_signals / sizeof passed_signals[0]; ++i) {
    ::sigaction(passed_signals[i], nullptr, &kept[i]);
    if (kept[i].sa_handler != SIG_IGN) ::sigaction(passed_signals[i], &passing, nullptr);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);

  int start_error = 0;
  ssize_t got;
  while ((got = ::read(report[0], &start_error, sizeof start_error)) == -1 && errno == EINTR) {
  }
  ::close(report[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
  child_id = 0;
  for (size_t i = 0; i < sizeof passed_signals / sizeof passed_signals[0]; ++i)
    if (kept[i].sa_handler != SIG_IGN) ::sigaction(passed_signals[i], &kept[i], nullptr);
  if (got == static_cast<ssize_t>(sizeof start_error)) {
    errno = start_error;
    return -1;
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

std::string make_private_folder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = (base != nullptr && base[0] == '/') ? base : "/tmp";
  while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  pattern += "/zark.XXXXXX";
  if (pattern.size() >= sizeof private_path) {
    errno = ENAMETOOLONG;
    return std::string();
  }
  // mkdtemp makes it with mode 0700; the name is put where an interrupt
  // finds it before it exists, so that none comes between.
  std::memcpy(private_path, pattern.c_str(), pattern.size() + 1);
  private_armed = 0;
  std::string made = pattern;
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  if (::mkdtemp(made.data()) != nullptr) {
    std::memcpy(private_path, made.c_str(), made.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    private_armed = 1;
  } else {
    made.clear();
  }
  const int saved = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = saved;
  return made;
}

bool remove_private_folder() {
  if (!private_armed) return true;
  const bool removed = remove_tree(private_path);
  private_armed = 0;
  return removed;
}

unsigned console_process_count() { return 0; }

bool input_is_console() { return false; }

}  // namespace zark::platform
