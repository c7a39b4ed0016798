// The platform layer's process services on POSIX systems: the program's
// path and arguments, the console, the clock, interrupts, processors and the
// environment.
#include "support/platform.h"
#include "support/platform_internal.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sched.h>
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
  cleanup_folder = directory_descriptor(dir);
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
