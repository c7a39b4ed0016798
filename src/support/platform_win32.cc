// The platform layer on Windows: the C run time's low-level file I/O and
// the Win32 file services, called as the rest of the system expects. Names
// arrive in UTF-8 (the internal form, backslashes as separators) and reach
// the system through the wide-character services, so that every name is
// created exactly whatever the ANSI code page.
#include "support/platform.h"
#include "support/platform_internal.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "support/utf8.h"
#include "support/time_units.h"

// The run time's own parser of the wide command line (msvcrt exports it).
struct _startupinfo;
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expand_wildcards,
                              _startupinfo* info);

namespace zark::platform {

namespace {

// UTF-8 to UTF-16 and back, by the conversions of utf8.h, so that
// the system receives exactly the form the name checks looked at. The
// UTF-16 text is held as a u16string (std::wstring would pull in the run
// time's whole wide-string code) and handed over by wide().
std::string from_wide(const wchar_t* text, size_t length) {
  return utf16_to_utf8(utf16_string(reinterpret_cast<const char16_t*>(text), length));
}

const wchar_t* wide(const utf16_string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

bool starts_with(const utf16_string& text, const char16_t* prefix) { return text.rfind(prefix, 0) == 0; }

// The UTF-16 path for a wide-character file service: made absolute against
// the current folder (which also resolves "." and ".." and takes '/' as a
// separator) and given the \\?\ prefix, under which paths longer than 260
// characters work. An empty name stays empty; a path the system cannot
// make absolute goes as it is.
utf16_string wide_path(const std::string& name) {
  const utf16_string relative = utf8_to_utf16(name);
  if (relative.empty() || starts_with(relative, u"\\\\?\\")) return relative;
  DWORD size = GetFullPathNameW(wide(relative), 0, nullptr, nullptr);
  if (size == 0) return relative;
  utf16_string full(size, u'\0');
  size = GetFullPathNameW(wide(relative), size, reinterpret_cast<wchar_t*>(&full[0]), nullptr);
  if (size == 0 || size >= full.size()) return relative;
  full.resize(size);
  // A trailing separator is dropped, except after a drive's root.
  while (full.size() > 3 && full.back() == u'\\') full.pop_back();
  if (starts_with(full, u"\\\\.\\")) return full;  // a device
  if (starts_with(full, u"\\\\")) return u"\\\\?\\UNC\\" + full.substr(2);
  return u"\\\\?\\" + full;
}

}  // namespace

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

int open_file(const std::string& name, int open_flags, int share_flags, int permission) {
  return _wsopen(wide(wide_path(name)), open_flags & ~open_no_wait, share_flags, permission);
}

void close_file(int fd) { _close(fd); }

int read_file(int fd, void* buffer, uint32_t count) {
  if (count > 0x7FFFFFFF) count = 0x7FFFFFFF;
  return _read(fd, buffer, count);
}

int write_file(int fd, const void* buffer, uint32_t count) {
  if (count > 0x7FFFFFFF) count = 0x7FFFFFFF;
  return _write(fd, buffer, count);
}

int64_t seek_file(int fd, int64_t offset, int origin) { return _lseeki64(fd, offset, origin); }

int read_file_at(int fd, int64_t offset, void* buffer, uint32_t count) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return -1;
  if (count > 0x7FFFFFFF) count = 0x7FFFFFFF;
  auto* bytes = static_cast<char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    OVERLAPPED at = {};
    const uint64_t where = static_cast<uint64_t>(offset) + done;
    at.Offset = static_cast<DWORD>(where & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD got = 0;
    if (!ReadFile(h, bytes + done, count - done, &got, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return done > 0 ? static_cast<int>(done) : -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<int>(done);
}

// Windows has no copy between two open files by offsets; callers read and
// write instead.
int64_t copy_file_data(int, int64_t, int, int64_t, uint32_t) {
  errno = ENOSYS;
  return -1;
}

namespace {
void fill_status(const struct _stati64& st, file_status* status) {
  status->size = st.st_size;
  status->mode = st.st_mode;
  status->modification_time = st.st_mtime;
  status->access_time = st.st_atime;
  // The C run time's st_ctime is the creation time on Windows.
  status->creation_time = st.st_ctime;
  status->has_creation_time = true;
  status->is_read_only = (st.st_mode & _S_IWRITE) == 0;
}
}  // namespace

int status_of_file(int fd, file_status* status) {
  struct _stati64 st;
  if (_fstati64(fd, &st) != 0) return -1;
  fill_status(st, status);
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &info)) {
    status->device = info.dwVolumeSerialNumber;
    status->file_index = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
  }
  return 0;
}

namespace {
// Seconds since 1970 of a FILETIME (100-ns units since 1601).
int64_t seconds_of(const FILETIME& time) {
  return seconds_of_windows_time((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

FILETIME file_time_of(int64_t seconds) {
  const uint64_t units = windows_time_of(seconds);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(units & 0xFFFFFFFF);
  time.dwHighDateTime = static_cast<DWORD>(units >> 32);
  return time;
}
}  // namespace

int status_of_path(const std::string& name, file_status* status) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide(wide_path(name)), GetFileExInfoStandard, &data)) return -1;
  status->size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  status->mode = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? mode_directory : mode_regular;
  status->modification_time = seconds_of(data.ftLastWriteTime);
  status->access_time = seconds_of(data.ftLastAccessTime);
  status->creation_time = seconds_of(data.ftCreationTime);
  status->has_creation_time = true;
  status->is_read_only = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  return 0;
}

int status_of_link(const std::string& name, file_status* status) {
  if (status_of_path(name, status) != 0) return -1;
  const DWORD a = GetFileAttributesW(wide(wide_path(name)));
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT)) status->mode = mode_link;
  else if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DEVICE)) status->mode = 0;
  return 0;
}

bool set_end_of_file(int fd) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return false;
  return SetEndOfFile(h) != 0;
}

int preallocate(int, int64_t, int64_t) { return -1; }

void set_file_times(int fd, int64_t write_time, const int64_t* creation_time, const int64_t* access_time) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  const FILETIME write = file_time_of(write_time);
  FILETIME creation, access;
  if (creation_time) creation = file_time_of(*creation_time);
  if (access_time) access = file_time_of(*access_time);
  SetFileTime(h, creation_time ? &creation : nullptr, access_time ? &access : nullptr, &write);
}

bool set_file_attributes(const std::string& name, uint32_t attributes) {
  return SetFileAttributesW(wide(wide_path(name)), attributes) != 0;
}

bool set_attributes_of_file(int fd, uint32_t attributes) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return false;
  // Times of 0 are left as they are; attributes of 0 would be too, so a
  // file with none gets the "normal" attribute.
  FILE_BASIC_INFO info = {};
  info.FileAttributes = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY);
  if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info) != 0;
}

// Windows keeps no POSIX permission bits: there is nothing to mask or set.
uint32_t creation_mask() { return 0; }

bool set_permissions_of_file(int, uint32_t) { return true; }

bool list_directory(const std::string& name, std::vector<std::string>& names) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(wide(wide_path(name) + u"\\*"), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    const std::string entry = from_wide(found.cFileName, wcslen(found.cFileName));
    if (entry != "." && entry != "..") names.push_back(entry);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return true;
}

bool rename_file(const std::string& from, const std::string& to) {
  return MoveFileExW(wide(wide_path(from)), wide(wide_path(to)), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool make_executable(const std::string&) { return true; }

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

bool make_directory(const std::string& name) { return CreateDirectoryW(wide(wide_path(name)), nullptr) != 0; }

bool remove_file(const std::string& name) { return DeleteFileW(wide(wide_path(name))) != 0; }

// --- Folders below a target -------------------------------------------------

// Windows reaches names by path, so a folder is its path; each level
// entered below the base is opened from the handle of the level above (not
// by its whole path, which the system would walk again for every level) and
// held open without delete sharing: while it is held it can be neither moved
// nor replaced by a reparse point. The base holds the levels above it.
struct directory {
  utf16_string path;
  std::vector<HANDLE> held;
  utf16_string final_path;  // where the system says the folder is; may be empty
  bool below_base = false;  // entered below the folder it was opened from
};

namespace {

// Sets errno from the last Win32 error, as the C run time would.
void set_errno_from_last_error() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      errno = EACCES;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_TOO_MANY_OPEN_FILES:
      errno = EMFILE;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    case ERROR_DIRECTORY:
      errno = ENOTDIR;
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      errno = ENOMEM;
      break;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
      errno = EINVAL;
      break;
    default:
      errno = EIO;
      break;
  }
}

utf16_string child(const directory* dir, const std::string& name) {
  utf16_string path = dir->path;
  if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path += u'\\';
  return path + utf8_to_utf16(name);
}

// The path the system resolves an open handle to; empty when it cannot
// say.
utf16_string final_path_of(HANDLE h) {
  utf16_string path(MAX_PATH, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD n = GetFinalPathNameByHandleW(h, reinterpret_cast<wchar_t*>(&path[0]), static_cast<DWORD>(path.size()),
                                              FILE_NAME_NORMALIZED);
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(n + 1);
  }
  return {};
}

// True when `child` is exactly `parent` with one more component `name`
// (compared as the file system does, without case). A folder entered
// through a link the system does not mark as a reparse point (a Unix link
// under Wine) resolves elsewhere and fails this.
bool is_child_path(const utf16_string& parent, const utf16_string& name, const utf16_string& child) {
  if (parent.empty() || child.empty()) return true;
  utf16_string expected = parent;
  if (expected.back() != u'\\') expected += u'\\';
  expected += name;
  return CompareStringOrdinal(wide(expected), static_cast<int>(expected.size()), wide(child),
                              static_cast<int>(child.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

directory* open_directory(const std::string& name) {
  // Absolute and with the \\?\ prefix, so that the levels below may make
  // paths longer than 260 characters.
  const utf16_string path = wide_path(name.empty() ? std::string(".") : name);
  HANDLE h = CreateFileW(wide(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    set_errno_from_last_error();
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(h);
    errno = ENOTDIR;
    return nullptr;
  }
  return new directory{path, {h}, final_path_of(h)};
}

namespace {

// NtCreateFile, taken from ntdll at run time so that the program imports
// only KERNEL32: it opens a name relative to an open folder.
struct unicode_text {
  USHORT length;
  USHORT maximum_length;
  PWSTR buffer;
};
struct object_attributes {
  ULONG length;
  HANDLE root_directory;
  unicode_text* object_name;
  ULONG attributes;
  PVOID security_descriptor;
  PVOID security_quality_of_service;
};
struct io_status {
  union {
    LONG status;
    PVOID pointer;
  };
  ULONG_PTR information;
};
using nt_create_file_function = LONG(WINAPI*)(HANDLE*, ACCESS_MASK, object_attributes*, io_status*, LARGE_INTEGER*,
                                              ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);

// A service of ntdll by its name; null when there is none.
void* ntdll_function(const char* name) {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr ? reinterpret_cast<void*>(GetProcAddress(ntdll, name)) : nullptr;
}

nt_create_file_function nt_create_file() {
  static const auto function = reinterpret_cast<nt_create_file_function>(ntdll_function("NtCreateFile"));
  return function;
}

constexpr ULONG synchronous_io = 0x20, open_reparse_point = 0x200000;
constexpr LONG not_implemented = static_cast<LONG>(0xC0000002);

// NtCreateFile of `name` relative to the open folder `parent`, without
// case, never entering a reparse point at the name: its status, with the
// handle in `opened` and what was done in `information` on success.
LONG open_relative(HANDLE parent, const utf16_string& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                   ULONG options, HANDLE* opened, ULONG_PTR* information) {
  constexpr ULONG case_insensitive = 0x40;
  const nt_create_file_function create_file = nt_create_file();
  if (create_file == nullptr) return not_implemented;
  utf16_string text = name;
  unicode_text object_name = {static_cast<USHORT>(text.size() * 2), static_cast<USHORT>(text.size() * 2),
                              reinterpret_cast<PWSTR>(&text[0])};
  object_attributes attributes = {sizeof(object_attributes), parent, &object_name, case_insensitive, nullptr,
                                  nullptr};
  io_status io = {};
  const LONG status = create_file(opened, access, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                                  disposition, options | synchronous_io | open_reparse_point, nullptr, 0);
  if (information != nullptr) *information = io.information;
  return status;
}

// Opens (or, with `create`, makes where missing) the folder `name` in the
// folder `parent`, the entry itself when it is a reparse point. The handle,
// or INVALID_HANDLE_VALUE with errno set; `made` tells whether this call
// made the folder.
HANDLE open_child_folder(HANDLE parent, const utf16_string& name, bool create, bool* made) {
  constexpr ULONG file_open = 1, file_open_if = 3;
  constexpr ULONG directory_file = 0x1, for_backup = 0x4000;
  constexpr LONG object_name_not_found = static_cast<LONG>(0xC0000034),
                 object_path_not_found = static_cast<LONG>(0xC000003A),
                 not_a_directory = static_cast<LONG>(0xC0000103), access_denied = static_cast<LONG>(0xC0000022),
                 name_invalid = static_cast<LONG>(0xC0000033), too_many = static_cast<LONG>(0xC000011F),
                 disk_full = static_cast<LONG>(0xC000007F), collision = static_cast<LONG>(0xC0000035);
  LONG status = 0;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (ACCESS_MASK access : {FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | FILE_TRAVERSE | SYNCHRONIZE,
                             FILE_READ_ATTRIBUTES | FILE_TRAVERSE | SYNCHRONIZE}) {
    HANDLE opened = nullptr;
    ULONG_PTR information = 0;
    status = open_relative(parent, name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, create ? file_open_if : file_open,
                           directory_file | for_backup, &opened, &information);
    if (status >= 0) {
      constexpr ULONG_PTR file_created = 2;
      *made = information == file_created;
      h = opened;
      break;
    }
    if (status != access_denied) break;
  }
  if (h != INVALID_HANDLE_VALUE) return h;
  if (status == not_implemented)
    errno = ENOSYS;
  else if (status == object_name_not_found || status == object_path_not_found)
    errno = ENOENT;
  else if (status == not_a_directory)
    errno = ENOTDIR;
  else if (status == access_denied || status == collision)
    errno = EACCES;
  else if (status == name_invalid)
    errno = EINVAL;
  else if (status == too_many)
    errno = EMFILE;
  else if (status == disk_full)
    errno = ENOSPC;
  else
    errno = EIO;
  return INVALID_HANDLE_VALUE;
}

}  // namespace

directory* open_directory_beneath(directory* base, const std::vector<std::string>& components, size_t made,
                                  uint32_t /*permissions*/, size_t* failed, size_t* first_made) {
  directory* dir = new directory{base->path, {}, base->final_path};
  if (first_made != nullptr) *first_made = SIZE_MAX;
  HANDLE current = base->held.empty() ? INVALID_HANDLE_VALUE : base->held.back();
  auto fail = [&dir, failed](size_t level, int err) -> directory* {
    close_directory(dir);
    if (failed != nullptr) *failed = level;
    errno = err;
    return nullptr;
  };
  for (size_t level = 0; level < components.size(); ++level) {
    const std::string& component = components[level];
    if (component.empty() || component == ".") continue;
    if (component == "..") return fail(level, EINVAL);
    const utf16_string name = utf8_to_utf16(component);
    bool made_here = false;
    HANDLE h = open_child_folder(current, name, level < made, &made_here);
    if (h == INVALID_HANDLE_VALUE) return fail(level, errno);
    if (made_here && first_made != nullptr && *first_made == SIZE_MAX) *first_made = level;
    dir->held.push_back(h);
    // The basic information only: asking for more makes Wine work out the
    // handle's full name, a walk up every level above it.
    FILE_BASIC_INFO info;
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) return fail(level, EIO);
    if (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return fail(level, ELOOP);
    if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return fail(level, ENOTDIR);
    // A folder this call made is the new, empty one in `current`: nothing
    // can have led it elsewhere, and its final path is known without asking
    // (asking costs a walk up every level above it). A folder that was
    // there is asked where it really is.
    utf16_string final_path;
    if (made_here && !dir->final_path.empty()) {
      final_path = dir->final_path;
      if (final_path.back() != u'\\') final_path += u'\\';
      final_path += name;
    } else {
      final_path = final_path_of(h);
      if (!is_child_path(dir->final_path, name, final_path)) return fail(level, ELOOP);
    }
    dir->path = child(dir, component);
    dir->final_path = final_path;
    dir->below_base = true;
    current = h;
  }
  if (dir->held.empty()) {
    // The base itself again: a handle of its own, so that each folder
    // closes only what it holds.
    HANDLE copy;
    const HANDLE process = GetCurrentProcess();
    if (current != INVALID_HANDLE_VALUE &&
        DuplicateHandle(process, current, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
      dir->held.push_back(copy);
  }
  return dir;
}

void close_directory(directory* dir) {
  if (dir == nullptr) return;
  for (HANDLE h : dir->held) CloseHandle(h);
  delete dir;
}

int status_in(directory* dir, const std::string& name, file_status* status) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide(child(dir, name)), GetFileExInfoStandard, &data)) {
    set_errno_from_last_error();
    return -1;
  }
  const DWORD a = data.dwFileAttributes;
  status->size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  // A link to a folder (a symbolic link or junction) counts as the folder:
  // the system moves no file over it, and removing it is not safe
  // everywhere (Wine removes the folder behind a Unix link).
  status->mode = (a & FILE_ATTRIBUTE_DIRECTORY)       ? mode_directory
                 : (a & FILE_ATTRIBUTE_REPARSE_POINT) ? mode_link
                 : (a & FILE_ATTRIBUTE_DEVICE)      ? 0
                                                    : mode_regular;
  status->modification_time = seconds_of(data.ftLastWriteTime);
  status->access_time = seconds_of(data.ftLastAccessTime);
  status->creation_time = seconds_of(data.ftCreationTime);
  status->has_creation_time = true;
  status->is_read_only = (a & FILE_ATTRIBUTE_READONLY) != 0;
  // A name with a tilde may be the short name of a file whose own name is
  // another: that file is not the one the name says.
  status->is_other_name = false;
  if (name.find('~') != std::string::npos) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(wide(child(dir, name)), &found);
    if (search != INVALID_HANDLE_VALUE) {
      FindClose(search);
      const utf16_string asked = utf8_to_utf16(name);
      status->is_other_name = CompareStringOrdinal(wide(asked), static_cast<int>(asked.size()), found.cFileName, -1,
                                                   TRUE) != CSTR_EQUAL;
    }
  }
  return 0;
}

int create_file_in(directory* dir, const std::string& name, uint32_t /*permissions*/) {
  // CREATE_NEW fails on any existing name, a reparse point included. Delete
  // sharing lets an interrupt remove the file while it is open.
  HANDLE h = CreateFileW(wide(child(dir, name)), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    set_errno_from_last_error();
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
  if (fd == -1) {
    CloseHandle(h);
    errno = EMFILE;
  }
  return fd;
}

uint32_t process_id() { return GetCurrentProcessId(); }

bool rename_in(directory* dir, const std::string& from, const std::string& to) {
  // Replacing a name moves the new file over the entry itself: a reparse
  // point there is replaced, not followed.
  if (MoveFileExW(wide(child(dir, from)), wide(child(dir, to)), MOVEFILE_REPLACE_EXISTING)) return true;
  set_errno_from_last_error();
  return false;
}

bool remove_in(directory* dir, const std::string& name) {
  const utf16_string path = child(dir, name);
  if (DeleteFileW(wide(path))) return true;
  // A read-only file must lose the attribute before it can go.
  if (GetLastError() == ERROR_ACCESS_DENIED && SetFileAttributesW(wide(path), FILE_ATTRIBUTE_NORMAL) &&
      DeleteFileW(wide(path)))
    return true;
  set_errno_from_last_error();
  return false;
}

bool set_attributes_of_directory(directory* dir, uint32_t attributes) {
  if (!dir->below_base || dir->held.empty()) return false;  // the target is the user's
  FILE_BASIC_INFO info = {};
  info.FileAttributes = attributes | FILE_ATTRIBUTE_DIRECTORY;
  return SetFileInformationByHandle(dir->held.back(), FileBasicInfo, &info, sizeof info) != 0;
}

bool set_permissions_of_directory(directory*, uint32_t) { return true; }

bool make_link_in(directory*, const std::string&, const std::string&) {
  errno = ENOSYS;
  return false;
}

bool set_link_times_in(directory*, const std::string&, int64_t, const int64_t*) {
  errno = ENOSYS;
  return false;
}

bool set_times_of_directory(directory* dir, int64_t write_time, const int64_t* creation_time,
                            const int64_t* access_time) {
  if (!dir->below_base || dir->held.empty()) return false;  // the target is the user's
  // A time of 0 and attributes of 0 are left as they are.
  auto units = [](int64_t seconds) {
    const FILETIME ft = file_time_of(seconds);
    LARGE_INTEGER value;
    value.LowPart = ft.dwLowDateTime;
    value.HighPart = static_cast<LONG>(ft.dwHighDateTime);
    return value;
  };
  FILE_BASIC_INFO info = {};
  info.LastWriteTime = units(write_time);
  if (creation_time) info.CreationTime = units(*creation_time);
  if (access_time) info.LastAccessTime = units(*access_time);
  return SetFileInformationByHandle(dir->held.back(), FileBasicInfo, &info, sizeof info) != 0;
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

bool read_link(const std::string&, std::string&) {
  errno = ENOSYS;
  return false;
}

bool resolve_path(const std::string& name, std::string& resolved) {
  const HANDLE h = CreateFileW(wide(wide_path(name)), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    set_errno_from_last_error();
    if (error == ERROR_CANT_RESOLVE_FILENAME) errno = ELOOP;
    return false;
  }
  utf16_string path = final_path_of(h);
  CloseHandle(h);
  if (path.empty()) {
    errno = EACCES;
    return false;
  }
  // \\?\C:\x is C:\x; \\?\UNC\host\share is \\host\share.
  if (path.compare(0, 8, u"\\\\?\\UNC\\") == 0) path = u"\\" + path.substr(7);
  else if (path.compare(0, 4, u"\\\\?\\") == 0) path = path.substr(4);
  resolved = from_wide(reinterpret_cast<const wchar_t*>(path.c_str()), path.size());
  return true;
}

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

}  // namespace zark::platform

// Threads: Win32 threads, slim reader/writer locks and condition variables,
// all services of KERNEL32. The workers call nothing of the C run time but
// memory copies, so CreateThread is enough.

#include <new>

namespace zark::platform {

struct thread {
  HANDLE handle;
  void (*entry)(void*);
  void* argument;
};

struct mutex {
  SRWLOCK lock;
};

struct condition {
  CONDITION_VARIABLE variable;
};

namespace {
DWORD WINAPI run_thread(LPVOID t) {
  auto* self = static_cast<thread*>(t);
  self->entry(self->argument);
  return 0;
}

// Workers decode and encode with frames of a few KiB; a small stack keeps
// the memory of many of them low.
constexpr SIZE_T thread_stack_size = 256 * 1024;
}  // namespace

thread* start_thread(void (*entry)(void*), void* argument) {
  auto* t = new (std::nothrow) thread{nullptr, entry, argument};
  if (t == nullptr) return nullptr;
  t->handle = CreateThread(nullptr, thread_stack_size, run_thread, t, STACK_SIZE_PARAM_IS_A_RESERVATION,
                           nullptr);
  if (t->handle == nullptr) {
    delete t;
    return nullptr;
  }
  return t;
}

void join_thread(thread* t) {
  if (t == nullptr) return;
  WaitForSingleObject(t->handle, INFINITE);
  CloseHandle(t->handle);
  delete t;
}

mutex* create_mutex() {
  auto* m = new (std::nothrow) mutex;
  if (m != nullptr) InitializeSRWLock(&m->lock);
  return m;
}

void destroy_mutex(mutex* m) { delete m; }
void lock_mutex(mutex* m) { AcquireSRWLockExclusive(&m->lock); }
void unlock_mutex(mutex* m) { ReleaseSRWLockExclusive(&m->lock); }

condition* create_condition() {
  auto* c = new (std::nothrow) condition;
  if (c != nullptr) InitializeConditionVariable(&c->variable);
  return c;
}

void destroy_condition(condition* c) { delete c; }

void wait_condition(condition* c, mutex* m) { SleepConditionVariableSRW(&c->variable, &m->lock, INFINITE, 0); }
void wake_one(condition* c) { WakeConditionVariable(&c->variable); }
void wake_all(condition* c) { WakeAllConditionVariable(&c->variable); }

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

namespace zark::platform {

namespace {

// The stream that holds the mark, named after its file.
constexpr char16_t download_mark_stream[] = u":Zone.Identifier";

// Opens the file `name` of the open folder `parent`, relative to the folder
// and never entering a reparse point at the name. INVALID_HANDLE_VALUE on
// failure.
HANDLE open_in_folder(HANDLE parent, const utf16_string& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                      ULONG options) {
  constexpr ULONG non_directory = 0x40;
  if (parent == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  HANDLE h = nullptr;
  return open_relative(parent, name, access | SYNCHRONIZE, share, disposition, options | non_directory, &h,
                       nullptr) >= 0
             ? h
             : INVALID_HANDLE_VALUE;
}

HANDLE handle_of(const directory* dir) { return dir->held.empty() ? INVALID_HANDLE_VALUE : dir->held.back(); }

constexpr ULONG file_open = 1, file_create = 2, delete_on_close = 0x1000;
constexpr ULONG share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Whether the mark opened as `h` is the stream of the file `name` in
// `folder` (Windows, where a stream is part of its file), or the file of
// that name beside it (Wine keeps a stream as a host file
// "name:Zone.Identifier"), not what a link put there leads to: Wine does
// not show a host link as a reparse point, but resolves it in the handle's
// path (a reparse point is opened as itself, and its path is its own).
bool is_mark_of(HANDLE h, HANDLE folder, const utf16_string& name) {
  const utf16_string at = final_path_of(h);
  const utf16_string folder_at = final_path_of(folder);
  if (at.empty() || folder_at.empty()) return true;  // the system cannot say
  return is_child_path(folder_at, name + download_mark_stream, at) || is_child_path(folder_at, name, at);
}

}  // namespace

std::string read_download_mark(const std::string& name, size_t limit) {
  // The folder as the program's path names it (links there are the
  // user's); the mark in it without following a link at its name.
  const utf16_string path = wide_path(name);
  const size_t last = path.rfind(u'\\');
  if (last == utf16_string::npos) return std::string();
  const utf16_string folder_path = path.substr(0, last == 6 ? last + 1 : last);  // \\?\C:\ keeps its root
  const utf16_string file = path.substr(last + 1);
  const HANDLE folder = CreateFileW(wide(folder_path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return std::string();
  constexpr ULONG sequential_only = 0x4;
  const HANDLE h = open_in_folder(folder, file + download_mark_stream, GENERIC_READ, share_all, file_open,
                                  sequential_only);
  std::string mark;
  if (h != INVALID_HANDLE_VALUE && is_mark_of(h, folder, file)) {
    mark.assign(limit, '\0');
    size_t got = 0;
    while (got < limit) {
      DWORD n = 0;
      if (!ReadFile(h, &mark[got], static_cast<DWORD>(limit - got), &n, nullptr) || n == 0) break;
      got += n;
    }
    mark.resize(got);
  }
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  CloseHandle(folder);
  return mark;
}

bool write_download_mark_in(directory* dir, const std::string& name, const std::string& mark) {
  // Made new: the stream of a file just made never exists on Windows, and
  // under Wine a file or link already at the stream's name is neither
  // written through nor replaced.
  const HANDLE h = open_in_folder(handle_of(dir), utf8_to_utf16(name) + download_mark_stream, GENERIC_WRITE, 0,
                                  file_create, 0);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(h, mark.data(), static_cast<DWORD>(mark.size()), &written, nullptr) &&
                  written == mark.size();
  CloseHandle(h);
  return ok;
}

void remove_download_mark_in(directory* dir, const std::string& name) {
  const HANDLE h = open_in_folder(handle_of(dir), utf8_to_utf16(name) + download_mark_stream, DELETE, share_all,
                                  file_open, delete_on_close);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

void move_download_mark_in(directory* dir, const std::string& from, const std::string& to) {
  // Windows moved the stream with its file: nothing is left by the old name.
  const HANDLE h = open_in_folder(handle_of(dir), utf8_to_utf16(from) + download_mark_stream, DELETE, share_all,
                                  file_open, 0);
  if (h == INVALID_HANDLE_VALUE) return;
  const utf16_string target = utf8_to_utf16(to) + download_mark_stream;
  // The rename of the system itself, whose name is taken relative to the
  // folder (the Win32 call would make it a path of the current folder).
  using set_information_function = LONG(WINAPI*)(HANDLE, io_status*, PVOID, ULONG, ULONG);
  const auto set_information = reinterpret_cast<set_information_function>(ntdll_function("NtSetInformationFile"));
  // FILE_RENAME_INFO ends with the name, of which it declares one unit. A
  // name is at most 255 units, its stream's name 16 more.
  union {
    FILE_RENAME_INFO info;
    char bytes[sizeof(FILE_RENAME_INFO) + 272 * sizeof(wchar_t)];
  } buffer = {};
  auto* rename = &buffer.info;
  const bool fits = target.size() <= 272;  // else no name the system holds: removed below
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = handle_of(dir);
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  if (fits) std::memcpy(rename->FileName, target.data(), target.size() * sizeof(wchar_t));
  constexpr ULONG file_rename_information = 10;
  io_status io = {};
  if (!fits || set_information == nullptr ||
      set_information(h, &io, rename, static_cast<ULONG>(sizeof buffer), file_rename_information) < 0) {
    // Not left behind under the old name either.
    FILE_DISPOSITION_INFO gone = {TRUE};
    SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
  }
  CloseHandle(h);
}

// The path of an open folder, for the services of child_process.h.
utf16_string directory_path(directory* dir) { return dir->path; }

}  // namespace zark::platform
