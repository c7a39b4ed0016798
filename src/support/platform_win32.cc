// The platform layer on Windows: the C run time's low-level file I/O and
// the Win32 file services, called as the rest of the system expects.
#include "support/platform.h"

#include <windows.h>

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>

namespace zark::platform {

std::string executable_path() {
  char buffer[520] = {0};
  GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  buffer[sizeof buffer - 1] = 0;
  return std::string(buffer);
}

int open_file(const std::string& name, int open_flags, int share_flags, int permission) {
  return _sopen(name.c_str(), open_flags, share_flags, permission);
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

int status_of_path(const std::string& name, file_status* status) {
  struct _stati64 st;
  if (_stati64(name.c_str(), &st) != 0) return -1;
  fill_status(st, status);
  return 0;
}

bool set_end_of_file(int fd) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return false;
  return SetEndOfFile(h) != 0;
}

int preallocate(int, int64_t, int64_t) { return -1; }

void set_file_times(int fd, int32_t write_time, const int32_t* creation_time,
                    const int32_t* access_time) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  SYSTEMTIME epoch = {};
  epoch.wYear = 1970;
  epoch.wMonth = 1;
  epoch.wDay = 1;
  epoch.wDayOfWeek = 4;
  FILETIME base_time;
  SystemTimeToFileTime(&epoch, &base_time);
  const int64_t base = (static_cast<int64_t>(base_time.dwHighDateTime) << 32) | base_time.dwLowDateTime;
  auto to_file_time = [base](int32_t seconds) {
    const int64_t units = static_cast<int64_t>(seconds) * 10000000 + base;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(units & 0xFFFFFFFF);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(units) >> 32);
    return ft;
  };
  const FILETIME write = to_file_time(write_time);
  FILETIME creation, access;
  if (creation_time) creation = to_file_time(*creation_time);
  if (access_time) access = to_file_time(*access_time);
  SetFileTime(h, creation_time ? &creation : nullptr, access_time ? &access : nullptr, &write);
}

bool set_file_attributes(const std::string& name, uint32_t attributes) {
  return SetFileAttributesA(name.c_str(), attributes) != 0;
}

bool list_directory(const std::string& name, std::vector<std::string>& names) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((name + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    const std::string entry = found.cFileName;
    if (entry != "." && entry != "..") names.push_back(entry);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return true;
}

bool rename_file(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool make_executable(const std::string&) { return true; }

bool is_terminal(int fd) { return _isatty(fd) != 0; }

bool make_directory(const std::string& name) { return _mkdir(name.c_str()) == 0; }

bool remove_file(const std::string& name) { return std::remove(name.c_str()) == 0; }

}  // namespace zark::platform
