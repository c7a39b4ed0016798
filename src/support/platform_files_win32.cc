// The platform layer's files on Windows: the C run time's low-level file
// I/O and the Win32 file services. Names arrive in UTF-8 (the internal form,
// backslashes as separators) and reach the system through the
// wide-character services, so that every name is created exactly whatever
// the ANSI code page.
#include "support/platform.h"
#include "support/platform_win32.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cwchar>

namespace zark::platform {

// Carries the platform layer's file calls to the C run time and Win32. Calls that take a name
// convert it with wide_path and wide first; calls that take a descriptor use the run time directly
// or borrow the Windows handle behind it, which the descriptor goes on owning, so it must not be
// closed here. list_directory and resolve_path open handles of their own and close them before
// returning. Failure is reported as -1 or false, except by set_file_times, which reports nothing.
int open_file(const std::string& name, int open_flags, int share_flags, int permission) {
  // open_no_wait is cleared before the run time sees the flags, so passing it gives an ordinary
  // open here.
  return _wsopen(wide(wide_path(name)), open_flags & ~open_no_wait, share_flags, permission);
}

void close_file(int fd) { _close(fd); }

int read_file(int fd, void* buffer, uint32_t count) {
  // _read rejects counts above INT_MAX and returns an int, so a larger request is cut and the
  // caller must loop for the rest.
  if (count > 0x7FFFFFFF) count = 0x7FFFFFFF;
  return _read(fd, buffer, count);
}

int write_file(int fd, const void* buffer, uint32_t count) {
  if (count > 0x7FFFFFFF) count = 0x7FFFFFFF;
  return _write(fd, buffer, count);
}

int64_t seek_file(int fd, int64_t offset, int origin) { return _lseeki64(fd, offset, origin); }

// Reads at an offset until the count is met or the file ends. On a synchronous handle ReadFile
// moves the file position as well, so seek before going on with read_file.
int read_file_at(int fd, int64_t offset, void* buffer, uint32_t count) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return -1;
  if (count > 0x7FFFFFFF) count = 0x7FFFFFFF;
  auto* bytes = static_cast<char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    OVERLAPPED at = {};
    const uint64_t where = static_cast<uint64_t>(offset) + done;
    // The 64-bit position goes in as two halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(where & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD got = 0;
    if (!ReadFile(h, bytes + done, count - done, &got, &at)) {
      // With an explicit offset, reading at the end fails with this error instead of succeeding
      // with 0 bytes; it yields a short count, or 0.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      // Bytes already read are not thrown away: an error after 4096 bytes returns 4096, and -1
      // means nothing was read.
      return done > 0 ? static_cast<int>(done) : -1;
    }
    // Without this a successful read of 0 bytes would repeat forever.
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
    // The high half is widened before the shift, since shifting 32 bits by 32 is undefined.
    status->file_index = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
  }
  return 0;
}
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
  // The status does not keep the reparse bit, so the attributes are asked for again; if that
  // fails, the mode already set stands.
  const DWORD a = GetFileAttributesW(wide(wide_path(name)));
  // Tested before the device bit and replacing mode_directory, so a junction counts as a link, not
  // a folder.
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT)) status->mode = mode_link;
  else if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DEVICE)) status->mode = 0;
  return 0;
}

bool set_end_of_file(int fd) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return false;
  // Cuts or extends the file at its current position, so callers seek there first.
  return SetEndOfFile(h) != 0;
}

int preallocate(int, int64_t, int64_t) { return -1; }

void set_file_times(int fd, int64_t write_time, const int64_t* creation_time, const int64_t* access_time) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  const FILETIME write = file_time_of(write_time);
  FILETIME creation, access;
  if (creation_time) creation = file_time_of(*creation_time);
  if (access_time) access = file_time_of(*access_time);
  // A null pointer leaves that time unchanged; creation and access are filled only under these
  // same conditions.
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
  // A value holding only the directory bit becomes 0 here and then "normal" below.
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
    // Entries are appended; what names already holds stays.
    if (entry != "." && entry != "..") names.push_back(entry);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return true;
}


bool make_directory(const std::string& name) { return CreateDirectoryW(wide(wide_path(name)), nullptr) != 0; }

bool remove_file(const std::string& name) { return DeleteFileW(wide(wide_path(name))) != 0; }

bool read_link(const std::string&, std::string&) {
  errno = ENOSYS;
  return false;
}

bool resolve_path(const std::string& name, std::string& resolved) {
  // No access rights are needed to ask for the path. Backup semantics allow a folder to be opened,
  // and links are followed because the reparse flag is absent.
  const HANDLE h = CreateFileW(wide(wide_path(name)), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    set_errno_from_last_error();
    // Must come after set_errno_from_last_error, which would otherwise overwrite ELOOP.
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

}  // namespace zark::platform
