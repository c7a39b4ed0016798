// What the files of the Windows platform layer share among themselves
// alone: the folder's record, the wide-character form of names, errno from
// the system's errors, FILETIMEs and the open of a name relative to an open
// folder. Included by *_win32.cc files only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/utf8.h"

namespace zark::platform {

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

// UTF-8 to UTF-16 and back, by the conversions of utf8.h, so that
// the system receives exactly the form the name checks looked at. The
// UTF-16 text is held as a u16string (std::wstring would pull in the run
// time's whole wide-string code) and handed over by wide().
std::string from_wide(const wchar_t* text, size_t length);
const wchar_t* wide(const utf16_string& text);
bool starts_with(const utf16_string& text, const char16_t* prefix);

// The UTF-16 path for a wide-character file service: made absolute against
// the current folder (which also resolves "." and ".." and takes '/' as a
// separator) and given the \\?\ prefix, under which paths longer than 260
// characters work. An empty name stays empty; a path the system cannot
// make absolute goes as it is.
utf16_string wide_path(const std::string& name);

// Sets errno from the last Win32 error, as the C run time would.
void set_errno_from_last_error();

// Seconds since 1970 of a FILETIME (100-ns units since 1601), and back.
int64_t seconds_of(const FILETIME& time);
FILETIME file_time_of(int64_t seconds);

// The path of the name `name` in the open folder `dir`.
utf16_string child(const directory* dir, const std::string& name);

// The path the system resolves an open handle to; empty when it cannot
// say.
utf16_string final_path_of(HANDLE h);

// True when `child` is exactly `parent` with one more component `name`
// (compared as the file system does, without case). A folder entered
// through a link the system does not mark as a reparse point (a Unix link
// under Wine) resolves elsewhere and fails this.
bool is_child_path(const utf16_string& parent, const utf16_string& name, const utf16_string& child);

// The status block of ntdll's services.
struct io_status {
  union {
    LONG status;
    PVOID pointer;
  };
  ULONG_PTR information;
};

// A service of ntdll by its name; null when there is none.
void* ntdll_function(const char* name);

// The status NtCreateFile gives when ntdll has no such service.
constexpr LONG not_implemented = static_cast<LONG>(0xC0000002);

// NtCreateFile of `name` relative to the open folder `parent`, without
// case, never entering a reparse point at the name: its status, with the
// handle in `opened` and what was done in `information` on success.
LONG open_relative(HANDLE parent, const utf16_string& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                   ULONG options, HANDLE* opened, ULONG_PTR* information);

}  // namespace zark::platform
