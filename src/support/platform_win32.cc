// What the files of the Windows platform layer share (platform_win32.h).
#include "support/platform_win32.h"

#include <cerrno>

#include "support/utf8.h"
#include "support/time_units.h"

namespace zark::platform {

std::string from_wide(const wchar_t* text, size_t length) {
  return utf16_to_utf8(utf16_string(reinterpret_cast<const char16_t*>(text), length));
}

// The pointer borrows the string's own storage: it holds only while `text` lives unchanged.
const wchar_t* wide(const utf16_string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// Searching backwards from position 0 can match only at the start, so the rest of the text is
// never scanned.
bool starts_with(const utf16_string& text, const char16_t* prefix) { return text.rfind(prefix, 0) == 0; }

utf16_string wide_path(const std::string& name) {
  const utf16_string relative = utf8_to_utf16(name);
  if (relative.empty() || starts_with(relative, u"\\\\?\\")) return relative;
  // Without a buffer the call gives the room needed, terminating null included; the second call
  // gives the length without it, which is why `full` is cut to the new size afterwards.
  DWORD size = GetFullPathNameW(wide(relative), 0, nullptr, nullptr);
  if (size == 0) return relative;
  utf16_string full(size, u'\0');
  size = GetFullPathNameW(wide(relative), size, reinterpret_cast<wchar_t*>(&full[0]), nullptr);
  // The current folder can change between the two calls; a result that no longer fits falls back
  // to the name as given.
  if (size == 0 || size >= full.size()) return relative;
  full.resize(size);
  // A trailing separator is dropped, except after a drive's root.
  while (full.size() > 3 && full.back() == u'\\') full.pop_back();
  // Devices come before the network test, since their prefix also starts with two backslashes.
  if (starts_with(full, u"\\\\.\\")) return full;  // a device
  // The share's own two backslashes give way to the prefix: \\server\share\a becomes
  // \\?\UNC\server\share\a.
  if (starts_with(full, u"\\\\")) return u"\\\\?\\UNC\\" + full.substr(2);
  return u"\\\\?\\" + full;
}

int64_t seconds_of(const FILETIME& time) {
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined; high
  // 1 and low 0 give 4294967296 units.
  return seconds_of_windows_time((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

FILETIME file_time_of(int64_t seconds) {
  const uint64_t units = windows_time_of(seconds);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(units & 0xFFFFFFFF);
  time.dwHighDateTime = static_cast<DWORD>(units >> 32);
  return time;
}

void set_errno_from_last_error() {
  // Call this straight after the failing service: another Win32 call in between may replace the
  // last error.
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

utf16_string final_path_of(HANDLE h) {
  utf16_string path(MAX_PATH, u'\0');
  // The second attempt is for a path that outgrew the first buffer: if 300 units are needed, n is
  // 300, the buffer grows to 301, and the retry returns 299, which fits.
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

bool is_child_path(const utf16_string& parent, const utf16_string& name, const utf16_string& child) {
  // An unknown path on either side passes, so a system that cannot report final paths does not
  // make every folder fail.
  if (parent.empty() || child.empty()) return true;
  utf16_string expected = parent;
  if (expected.back() != u'\\') expected += u'\\';
  expected += name;
  return CompareStringOrdinal(wide(expected), static_cast<int>(expected.size()), wide(child),
                              static_cast<int>(child.size()), TRUE) == CSTR_EQUAL;
}

void* ntdll_function(const char* name) {
  // The handle is not counted as a reference, so there is nothing to release.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr ? reinterpret_cast<void*>(GetProcAddress(ntdll, name)) : nullptr;
}

namespace {

// NtCreateFile, taken from ntdll at run time so that the program imports
// only KERNEL32: it opens a name relative to an open folder.
struct unicode_text {
  // Both lengths are in bytes, not UTF-16 units, and the text needs no terminating null.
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
using nt_create_file_function = LONG(WINAPI*)(HANDLE*, ACCESS_MASK, object_attributes*, io_status*, LARGE_INTEGER*,
                                              ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);

nt_create_file_function nt_create_file() {
  // Looked up on the first call and kept, even when the result is null.
  static const auto function = reinterpret_cast<nt_create_file_function>(ntdll_function("NtCreateFile"));
  return function;
}

// NtCreateFile's option bits for synchronous use of the handle, which also requires SYNCHRONIZE in
// the access mask, and for opening a reparse point itself instead of its target.
constexpr ULONG synchronous_io = 0x20, open_reparse_point = 0x200000;
}  // namespace

LONG open_relative(HANDLE parent, const utf16_string& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                   ULONG options, HANDLE* opened, ULONG_PTR* information) {
  constexpr ULONG case_insensitive = 0x40;
  const nt_create_file_function create_file = nt_create_file();
  if (create_file == nullptr) return not_implemented;
  // The name structure takes a pointer to writable text, so a copy is handed over and must live
  // until the call returns.
  utf16_string text = name;
  unicode_text object_name = {static_cast<USHORT>(text.size() * 2), static_cast<USHORT>(text.size() * 2),
                              reinterpret_cast<PWSTR>(&text[0])};
  object_attributes attributes = {sizeof(object_attributes), parent, &object_name, case_insensitive, nullptr,
                                  nullptr};
  io_status io = {};
  const LONG status = create_file(opened, access, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                                  disposition, options | synchronous_io | open_reparse_point, nullptr, 0);
  // Stored whatever the outcome, so the caller must check the status before relying on it.
  if (information != nullptr) *information = io.information;
  return status;
}

}  // namespace zark::platform
