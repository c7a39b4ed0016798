// The platform layer's download marks on Windows: the Zone.Identifier
// stream beside a file, reached from its open folder.
#include "support/platform.h"
#include "support/platform_win32.h"

#include <cstring>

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

}  // namespace zark::platform
