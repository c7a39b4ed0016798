// The platform layer's process services on Windows: the program's path and
// arguments, the console, the clock, interrupts, processors and the
// environment.
#include "support/platform.h"
#include "support/platform_internal.h"
#include "support/platform_win32.h"

#include <io.h>

#include <cstring>
#include <cwchar>

// The run time's own parser of the wide command line (msvcrt exports it).
struct _startupinfo;
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expand_wildcards,
                              _startupinfo* info);

namespace zark::platform {

void set_program_argument(const char*) {}

std::string executable_path() {
  utf16_string buffer(MAX_PATH, u'\0');
  for (;;) {
    wchar_t* units = reinterpret_cast<wchar_t*>(&buffer[0]);
    const DWORD length = GetModuleFileNameW(nullptr, units, static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::string();
    if (length < buffer.size()) return from_wide(units, length);
    if (buffer.size() >= 32768) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide_argv = nullptr;
  wchar_t** wide_env = nullptr;
  int new_mode[1] = {0};
  std::vector<std::string> arguments;
  if (__wgetmainargs(&count, &wide_argv, &wide_env, 0, reinterpret_cast<_startupinfo*>(new_mode)) == 0 &&
      wide_argv != nullptr) {
    for (int i = 1; i < count; ++i) arguments.push_back(from_wide(wide_argv[i], wcslen(wide_argv[i])));
    return arguments;
  }
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);  // the ANSI form, as a last resort
  return arguments;
}

uint64_t monotonic_milliseconds() { return GetTickCount64(); }

bool is_terminal(int fd) { return _isatty(fd) != 0; }

namespace {
HANDLE standard_handle(int fd) { return GetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE); }
}  // namespace

bool is_console(int fd) {
  // Asked once per stream: it does not change while the program runs.
  static int known[3] = {-1, -1, -1};
  if (fd != 1 && fd != 2) return false;
  if (known[fd] < 0) {
    const HANDLE handle = standard_handle(fd);
    DWORD mode;
    known[fd] = handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) ? 1 : 0;
  }
  return known[fd] == 1;
}

void write_console(int fd, const char16_t* text, size_t length) {
  if (!is_console(fd)) return;
  const HANDLE handle = standard_handle(fd);
  const wchar_t* units = reinterpret_cast<const wchar_t*>(text);
  while (length > 0) {
    DWORD written = 0;
    const DWORD chunk = length > 8192 ? 8192 : static_cast<DWORD>(length);
    if (!WriteConsoleW(handle, units, chunk, &written, nullptr) || written == 0) break;
    units += written;
    length -= written;
  }
}

// --- Interrupts ----------------------------------------------------------------

namespace {
// What the handler removes, as a full path written before `armed` is set.
// The handler runs on a thread of its own while the program goes on.
volatile LONG armed = 0;
wchar_t cleanup_path[32768];
// While held, the handler's thread waits for the release.
volatile LONG held = 0;

BOOL WINAPI on_interrupt(DWORD) {
  while (InterlockedCompareExchange(&held, 0, 0)) Sleep(1);
  if (InterlockedCompareExchange(&armed, 0, 0)) {
    SetFileAttributesW(cleanup_path, FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(cleanup_path);
  }
  remove_private_folder_now();
  ExitProcess(1);
  return TRUE;
}
}  // namespace

void install_interrupt_handlers() { SetConsoleCtrlHandler(on_interrupt, TRUE); }

void remove_on_interrupt(directory* dir, const std::string& name) {
  InterlockedExchange(&armed, 0);
  if (dir == nullptr) return;
  const utf16_string path = child(dir, name);
  if (path.size() >= sizeof cleanup_path / sizeof cleanup_path[0]) return;
  std::memcpy(cleanup_path, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
  InterlockedExchange(&armed, 1);
}

void hold_interrupts() { InterlockedExchange(&held, 1); }

void release_interrupts() { InterlockedExchange(&held, 0); }

unsigned available_processors() {
  DWORD_PTR process_mask = 0, system_mask = 0;
  unsigned n = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask))
    for (; process_mask != 0; process_mask &= process_mask - 1) ++n;
  return n > 0 ? n : 1;
}

bool environment_variable(const char* name, std::string& value) {
  char buffer[64];
  const DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
  if (n == 0) return false;
  // A value longer than the buffer: n is the room it needs.
  if (n >= sizeof buffer) {
    std::string long_value(n, '\0');
    const DWORD m = GetEnvironmentVariableA(name, &long_value[0], n);
    if (m == 0 || m >= n) return false;
    long_value.resize(m);
    value = long_value;
    return true;
  }
  value.assign(buffer, n);
  return true;
}

}  // namespace zark::platform
