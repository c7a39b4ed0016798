// The platform layer's folders on Windows: a folder held open level by
// level below a base, and the names in it.
#include "support/platform.h"
#include "support/platform_internal.h"
#include "support/platform_win32.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>

#include "support/time_units.h"

namespace zark::platform {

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

// The path of an open folder, for the services of child_process.h.
utf16_string directory_path(directory* dir) { return dir->path; }

}  // namespace zark::platform
