// Programs started after an extraction, the private folder, and what the
// console is, on Windows.
#include "support/child_process.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/command_quoting.h"
#include "support/platform_internal.h"
#include "support/utf8.h"

namespace zark::platform {

namespace {

const wchar_t* wide(const utf16_string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// A path without the \\?\ prefix where it is short enough to go without:
// the command interpreter and the working folder do not take the prefix.
utf16_string plain_path(const utf16_string& path) {
  // The prefix is tested first, so the subtraction can't wrap on a path shorter than four
  // characters. What remains must be under MAX_PATH; a longer path keeps its prefix.
  if (path.compare(0, 4, u"\\\\?\\") != 0 || path.size() - 4 >= MAX_PATH) return path;
  // Index 7 is the backslash after UNC, so \\?\UNC\srv\share becomes \\srv\share.
  if (path.compare(0, 8, u"\\\\?\\UNC\\") == 0) return u"\\" + path.substr(7);
  return path.substr(4);
}

utf16_string joined(const utf16_string& folder, const std::string& name) {
  utf16_string path = folder;
  if (!path.empty() && path.back() != u'\\') path += u'\\';
  return path + utf8_to_utf16(name);
}

// The command interpreter: %ComSpec% when it is a full path, else cmd.exe
// of the system folder; never searched for.
utf16_string command_interpreter() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = GetEnvironmentVariableW(L"ComSpec", buffer, MAX_PATH);
  // On success n is the length without the terminator; for a buffer too small it is the size
  // needed, which fails n < MAX_PATH. An unset variable gives 0, and n > 2 ensures that both
  // tested characters were written.
  if (n > 2 && n < MAX_PATH && buffer[1] == L':' && buffer[2] == L'\\')
    return utf16_string(reinterpret_cast<const char16_t*>(buffer), n);
  const UINT m = GetSystemDirectoryW(buffer, MAX_PATH);
  if (m == 0 || m >= MAX_PATH) return u"C:\\Windows\\System32\\cmd.exe";
  return utf16_string(reinterpret_cast<const char16_t*>(buffer), m) + u"\\cmd.exe";
}

// Ctrl-C and Ctrl-Break reach the program, which shares the console: this
// process waits for its end and cleans up after it.
BOOL WINAPI wait_for_program(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

// CreateProcessW passes on only handles marked inheritable, so each usable one is marked here. A
// null or invalid handle is stored as it is.
void inherit_standard_handles(STARTUPINFOW& startup) {
  startup.dwFlags |= STARTF_USESTDHANDLES;
  const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE* slots[3] = {&startup.hStdInput, &startup.hStdOutput, &startup.hStdError};
  for (int i = 0; i < 3; ++i) {
    const HANDLE h = GetStdHandle(which[i]);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    *slots[i] = h;
  }
}

// The private folder's path, for the interrupt handler's thread.
wchar_t private_path[MAX_PATH + 64];
// Nonzero only while private_path names a folder that make_private_folder created; the path may be
// read only then.
volatile LONG private_armed = 0;

// Removes `path` and everything in it; a link or junction is removed as
// itself, never entered.
bool remove_tree(const utf16_string& path) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(wide(path + u"\\*"), &found);
  bool removed = true;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const utf16_string name(reinterpret_cast<const char16_t*>(found.cFileName));
      if (name == u"." || name == u"..") continue;
      const utf16_string inner = path + u"\\" + name;
      const DWORD a = found.dwFileAttributes;
      // A read-only attribute would make the deletion below fail.
      SetFileAttributesW(wide(inner), FILE_ATTRIBUTE_NORMAL | (a & FILE_ATTRIBUTE_DIRECTORY));
      // The removing call stands left of && in each branch, so one failure doesn't keep the
      // remaining entries from being tried.
      if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT))
        removed = remove_tree(inner) && removed;
      else if (a & FILE_ATTRIBUTE_DIRECTORY)
        removed = RemoveDirectoryW(wide(inner)) && removed;
      else
        removed = DeleteFileW(wide(inner)) && removed;
    } while (FindNextFileW(search, &found));
    // An open search holds the folder, so it is closed before the folder itself is removed.
    FindClose(search);
  }
  return RemoveDirectoryW(wide(path)) && removed;
}

}  // namespace

void remove_private_folder_now() {
  // Exchanging 0 for 0 changes nothing; it serves as an atomic read of the flag.
  if (InterlockedCompareExchange(&private_armed, 0, 0))
    remove_tree(utf16_string(reinterpret_cast<const char16_t*>(private_path)));
}

// Runs the program beneath program.folder, waits for it and returns its exit code; a failure
// before the start gives -1 with errno set. The working folder is program.folder, even when the
// program lies in a subfolder.
int run_program_in(const child_program& program) {
  if (program.folder == nullptr || program.program.empty()) {
    errno = EINVAL;
    return -1;
  }
  // All components but the last are folders to open: {"bin", "setup.exe"} gives levels {"bin"},
  // and a lone name gives none. From the opening on, every return has to close `folder`.
  const std::vector<std::string> levels(program.program.begin(), program.program.end() - 1);
  directory* folder = open_directory_beneath(program.folder, levels, 0, 0);
  if (folder == nullptr) return -1;
  file_status status;
  if (status_in(folder, program.program.back(), &status) != 0 || status.mode != mode_regular ||
      status.is_other_name) {
    // The error is chosen before close_directory, which may change errno.
    const int saved = status.mode == mode_link ? ELOOP : errno == ENOENT ? ENOENT : EACCES;
    close_directory(folder);
    errno = saved;
    return -1;
  }
  const utf16_string path = plain_path(joined(directory_path(folder), program.program.back()));
  const std::string shown = utf16_to_utf8(path);
  utf16_string application = path;
  std::string line;
  if (is_batch_file(program.program.back())) {
    // The interpreter is chosen before program.environment is applied below, so a ComSpec given
    // there has no say in it.
    application = command_interpreter();
    if (!batch_command_line(utf16_to_utf8(application), shown, program.arguments, line)) {
      close_directory(folder);
      errno = EINVAL;
      return -1;
    }
  } else {
    line = program_command_line(shown, program.arguments);
  }
  // These are set in this process itself: CreateProcessW gets no environment block below, so the
  // program inherits this one. The values remain set after the program ends.
  for (const auto& [name, value] : program.environment)
    SetEnvironmentVariableW(wide(utf8_to_utf16(name)), wide(utf8_to_utf16(value)));
  // CreateProcessW may write into its command line, so it needs a modifiable string of its own.
  utf16_string command = utf8_to_utf16(line);
  const utf16_string working = plain_path(directory_path(program.folder));
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  inherit_standard_handles(startup);
  PROCESS_INFORMATION started;
  const BOOL made = CreateProcessW(wide(application), reinterpret_cast<wchar_t*>(&command[0]), nullptr, nullptr, TRUE,
                                   CREATE_UNICODE_ENVIRONMENT, nullptr, wide(working), &startup, &started);
  if (!made) {
    // Read at once, since closing the folder may replace the last error.
    const DWORD error = GetLastError();
    close_directory(folder);
    errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT
            : error == ERROR_BAD_EXE_FORMAT                              ? ENOEXEC
                                                                         : EACCES;
    return -1;
  }
  SetConsoleCtrlHandler(wait_for_program, TRUE);
  CloseHandle(started.hThread);
  WaitForSingleObject(started.hProcess, INFINITE);
  // Stays 1 if the exit code can't be read.
  DWORD code = 1;
  GetExitCodeProcess(started.hProcess, &code);
  CloseHandle(started.hProcess);
  SetConsoleCtrlHandler(wait_for_program, FALSE);
  close_directory(folder);
  return static_cast<int>(code);
}

std::string make_private_folder() {
  wchar_t base[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, base);
  // A result above MAX_PATH is the size needed, not a length, and leaves no usable path in the
  // buffer.
  if (n == 0 || n > MAX_PATH) {
    errno = ENOENT;
    return std::string();
  }
  const utf16_string folder(reinterpret_cast<const char16_t*>(base), n);
  // CreateDirectoryW fails on an existing name, so a folder already there is never taken over.
  // Only that failure leads to another attempt, with the next number at the end of the name, as in
  // zark-1234-5000-0 and then zark-1234-5000-1.
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    const std::string name = "zark-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(GetTickCount()) + "-" + std::to_string(attempt);
    utf16_string path = folder;
    if (!path.empty() && path.back() != u'\\') path += u'\\';
    path += utf8_to_utf16(name);
    if (path.size() + 1 > sizeof private_path / sizeof private_path[0]) break;
    // The flag is down while the path is rewritten, so the interrupt handler's thread can't act on
    // a half-written path. It goes up only once the folder exists.
    InterlockedExchange(&private_armed, 0);
    std::memcpy(private_path, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    if (CreateDirectoryW(wide(path), nullptr)) {
      InterlockedExchange(&private_armed, 1);
      return utf16_to_utf8(path);
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  errno = EACCES;
  return std::string();
}

bool remove_private_folder() {
  // With no folder armed there is nothing to do, which counts as success.
  if (!InterlockedCompareExchange(&private_armed, 0, 0)) return true;
  const bool removed = remove_tree(utf16_string(reinterpret_cast<const char16_t*>(private_path)));
  // Lowered only after the removal, so an interrupt during it still finds the path. It is lowered
  // even when something could not be removed, so a second call doesn't try again.
  InterlockedExchange(&private_armed, 0);
  return removed;
}

unsigned console_process_count() {
  DWORD ids[4];
  // The result is the full number of processes even when it exceeds the four slots; the ids
  // themselves aren't used.
  return GetConsoleProcessList(ids, 4);
}

bool input_is_console() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  // GetConsoleMode fails for a file or a pipe, which tells redirected input from a console.
  return input != nullptr && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode) != 0;
}

}  // namespace zark::platform
