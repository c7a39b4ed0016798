// The platform layer: every service this system takes from the operating
// system and its C run time. The *_win32.cc files of support/ call the
// Windows C run time and Win32; the *_posix.cc files provide the same
// results on POSIX systems, one file a service (files, folders, the process,
// threads). No other file talks to the operating system.
//
// Names passed here are already in the system form (see names.h): on
// Windows UTF-8 with backslashes, which the Windows layer converts to UTF-16
// for the wide-character services; on POSIX the locale's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zark::platform {

// Open flags, with the values of the Windows C run time.
constexpr int open_read_only_mode = 0x0000;  // _O_RDONLY
constexpr int open_read_write = 0x0002;      // _O_RDWR
constexpr int open_random = 0x0010;          // _O_RANDOM (a hint; ignored on POSIX)
constexpr int open_create_file = 0x0100;     // _O_CREAT
constexpr int open_truncate = 0x0200;        // _O_TRUNC
constexpr int open_exclusive = 0x0400;       // _O_EXCL: with open_create_file, fails when the
                                             // name exists (a link there included)
constexpr int open_binary = 0x8000;          // _O_BINARY (no text translation)
// Not of the run time: a pipe or device opens without waiting for its
// other end (POSIX O_NONBLOCK, cleared once open), so that the caller can
// look at what it opened before reading. Windows opens no pipe by a path
// that waits.
constexpr int open_no_wait = 0x1000000;

// Share flags. POSIX has no share modes: there they are accepted and ignored.
constexpr int share_deny_read_write = 0x10;  // _SH_DENYRW
constexpr int share_deny_write = 0x20;       // _SH_DENYWR
constexpr int share_deny_none = 0x40;        // _SH_DENYNO

// Permission of a created file.
constexpr int permission_read = 0x0100;   // _S_IREAD
constexpr int permission_write = 0x0080;  // _S_IWRITE

// Mode bits of file_status::mode: a directory, a regular file. Anything
// else (a pipe, a device) has neither.
constexpr uint32_t mode_directory = 0x4000;
constexpr uint32_t mode_regular = 0x8000;
// A symbolic link or other reparse point, described as itself (only the
// queries that do not follow links report it).
constexpr uint32_t mode_link = 0xA000;

// Windows attribute bit honoured on POSIX (clears the write permissions).
constexpr uint32_t attribute_read_only = 0x0001;

// The system's path separator; internal names use the backslash.
#ifdef _WIN32
constexpr char path_separator = '\\';
#else
constexpr char path_separator = '/';
#endif

// Whether an extraction makes the symbolic links an archive holds: not on
// Windows, where making one takes a privilege most users lack.
#ifdef _WIN32
constexpr bool makes_links = false;
#else
constexpr bool makes_links = true;
#endif

// Whether the system keeps POSIX permission bits on files and folders.
#ifdef _WIN32
constexpr bool keeps_permissions = false;
#else
constexpr bool keeps_permissions = true;
#endif

// The fields of a file's status that callers use.
struct file_status {
  int64_t size = 0;
  uint32_t mode = 0;               // mode_directory, mode_regular, mode_link or 0
  int64_t modification_time = 0;   // seconds since 1970-01-01 UTC
  int64_t access_time = 0;         // seconds since 1970-01-01 UTC
  int64_t creation_time = 0;       // valid only with has_creation_time
  bool has_creation_time = false;  // false where the system keeps none
  bool is_read_only = false;       // read-only attribute / no write permission
  // POSIX permission bits (read, write, execute for owner, group and
  // others); has_permissions is false where the system keeps none
  // (Windows).
  uint32_t permissions = 0;
  bool has_permissions = false;
  // Which file this is: two statuses with equal pairs are of the same file.
  // Both 0 where the system cannot tell (a path's status on Windows; an
  // open file's has them).
  uint64_t device = 0;
  uint64_t file_index = 0;
  // The name asked about reached a file whose own name is another one
  // (Windows: an 8.3 short name such as LONGFI~1.TXT). Set only by
  // status_in.
  bool is_other_name = false;
};

// Called once at start-up with the program's first argument (argv[0], or
// null). Where the system cannot give the running executable's path (POSIX
// without /proc), executable_path finds the program by it as a shell would:
// a name with a separator against the working folder, any other name in the
// PATH.
void set_program_argument(const char* argument);

// Full path of the running executable in the system form; empty when the
// system cannot say.
std::string executable_path();

// The program's arguments after its name, in the system form. On Windows
// they are taken in UTF-16 from the run time, whatever main received.
std::vector<std::string> program_arguments(int argc, char** argv);

// Opens a file. Returns a descriptor, or -1 with errno set as the C run time
// sets it (ENOENT, EACCES, EINVAL, EMFILE, ...).
int open_file(const std::string& name, int open_flags, int share_flags, int permission);

// Releases a descriptor.
void close_file(int fd);

// Reads or writes up to `count` bytes: the count moved, 0 at end of file,
// -1 on error. A write that moves fewer bytes than asked has failed.
int read_file(int fd, void* buffer, uint32_t count);
int write_file(int fd, const void* buffer, uint32_t count);

// Moves the file position (origin 0 start, 1 current, 2 end); returns the
// new position, -1 on error.
int64_t seek_file(int fd, int64_t offset, int origin);

// Reads up to `count` bytes at `offset`: the count read (short only at the
// end of the file or on an error after some bytes), 0 at the end, -1 on
// error. POSIX leaves the file position alone, so that one thread may read
// so while another writes elsewhere in the file; Windows may move it.
int read_file_at(int fd, int64_t offset, void* buffer, uint32_t count);

// Copies up to `count` bytes from `from_fd` at `from_offset` to `to_fd` at
// `to_offset` inside the system, without the bytes passing through the
// program; neither file's position moves. Returns the count copied (fewer
// than asked when the source ends, or when a failure stopped the copy after
// some bytes), 0 when the source has nothing at `from_offset`, -1 with
// errno set on failure: ENOSYS where the system has no such copy (Windows),
// EXDEV, EINVAL, EOPNOTSUPP and the like where it cannot copy between these
// two files, or the errors of a write (ENOSPC, EFBIG, EIO, ...).
int64_t copy_file_data(int from_fd, int64_t from_offset, int to_fd, int64_t to_offset, uint32_t count);

// Status of an open file or of a path; 0 on success, -1 otherwise (for a
// path: when it does not exist).
int status_of_file(int fd, file_status* status);
int status_of_path(const std::string& name, file_status* status);

// Status of a path without following a link at its end: a symbolic link
// or other reparse point has mode mode_link, a pipe, device or socket mode
// 0. 0, or -1 with errno set.
int status_of_link(const std::string& name, file_status* status);

// The absolute path that `name` resolves to with every link followed
// (system form). False with errno set: ENOENT for a missing file or a
// dangling link, ELOOP for a loop of links.
bool resolve_path(const std::string& name, std::string& resolved);

// The target text of the symbolic link `name` (system form), as it was
// written, at most 4,096 bytes. False with errno set: EINVAL when `name`
// is no symbolic link; ENOSYS on Windows, whose links are not kept.
bool read_link(const std::string& name, std::string& target);

// Cuts or extends the file at its current position. Extending allocates the
// space for real, so success proves the disk can hold the new length.
// False when it cannot.
bool set_end_of_file(int fd);

// Allocates `length` bytes of disk space from `offset` without changing the
// file's length: 1 done, 0 when the disk (or the process's file size limit)
// cannot hold it, -1 when the system cannot allocate ahead (then the caller
// proves the room by growing the file).
int preallocate(int fd, int64_t offset, int64_t length);

// Sets the file's times, in seconds since 1970 UTC. A null creation or
// access time leaves that time unchanged. Systems without a creation time
// ignore it. Failures are not reported.
void set_file_times(int fd, int64_t write_time, const int64_t* creation_time, const int64_t* access_time);

// Applies Windows attribute bits to a path; false on failure.
bool set_file_attributes(const std::string& name, uint32_t attributes);

// Applies Windows attribute bits to the open file `fd` (POSIX: the
// read-only bit clears its write permissions); false on failure.
bool set_attributes_of_file(int fd, uint32_t attributes);

// The process's file creation mask (the POSIX umask): the permission bits
// that new files and folders do not get. 0 on Windows.
uint32_t creation_mask();

// Sets the POSIX permission bits (0777 at most) of the open file `fd`.
// Windows keeps none: nothing is done there. False on failure.
bool set_permissions_of_file(int fd, uint32_t permissions);

// --- Folders below a target, reached without following links -------------
//
// An extraction writes only below a target folder that the user chose. The
// target itself may be reached through links (that is the user's choice);
// below it nothing is followed: a folder is entered only when it is a real
// folder, not a symbolic link or other reparse point, and files are never
// opened through an existing name but created fresh: under their own name
// where nothing holds it, else beside it and then moved into place.
// A `directory` is one open folder through which names in it are reached;
// it holds the folder itself (and on Windows the folders between it and its
// base), so that a level of its path replaced by a link afterwards does not
// redirect what is written through it.
//
// Names given to the *_in functions are one component in the system form,
// never holding a separator.
struct directory;

// Opens the folder `name` (system form; empty means the current folder),
// following links. Null with errno set on failure (ENOTDIR when it is no
// folder).
directory* open_directory(const std::string& name);

// Opens the folder reached from `base` through `components` (each one
// name), entering no link: a component that is a link or reparse point
// fails with ELOOP, one that is no folder with ENOTDIR; an empty component
// or "." stays where it is; ".." fails with EINVAL. The first `made`
// components are made where missing; a later one that is missing fails with
// ENOENT. A level is made with the POSIX bits `permissions` less the
// process's mask (Windows ignores them), so that it is never more open than
// the caller means it to end; `first_made`, when not null, receives the
// index of the first level this call made (SIZE_MAX for none). Null with
// errno set on failure, and the index of the component that failed in
// `failed` when that is not null; the levels made before it remain. An
// empty list opens `base` again. Each level is opened from the
// one above it, never by a path from the top, so a deep folder costs time
// in proportion to its depth. `base` must stay open while the folder is
// used.
directory* open_directory_beneath(directory* base, const std::vector<std::string>& components, size_t made,
                                  uint32_t permissions, size_t* failed = nullptr, size_t* first_made = nullptr);

// Releases a folder opened by the two functions above; null is allowed.
void close_directory(directory* dir);

// Status of `name` in `dir` without following a link: a link has mode
// mode_link (on Windows a link to a folder has mode_directory: it is
// treated as the folder); a pipe, device or socket has mode 0;
// is_other_name tells a file reached under a short name. 0, or -1 with
// errno set.
int status_in(directory* dir, const std::string& name, file_status* status);

// Creates the file `name` in `dir` for reading and writing, failing with
// EEXIST when anything has that name (a link, dangling or not, included):
// nothing existing is ever opened or written through. The file is made with
// the POSIX bits `permissions` less the process's mask, by the creating
// call itself: a file meant to be private is never open to others, not
// even for a moment. Windows ignores them. Returns a descriptor for
// read_file, write_file and the other file services, or -1 with errno set.
int create_file_in(directory* dir, const std::string& name, uint32_t permissions);

// The running process's id, which tells its temporary names from another
// run's.
uint32_t process_id();

// Moves the file `from` of `dir` to the name `to` in the same folder in one
// step, replacing a file or link that has that name (the link itself, never
// what it points to). False with errno set (EISDIR when `to` is a folder).
// The moved file must be closed on Windows.
bool rename_in(directory* dir, const std::string& from, const std::string& to);

// Removes the file or link `name` of `dir` (a read-only file too); false
// with errno set.
bool remove_in(directory* dir, const std::string& name);

// Makes the symbolic link `name` in `dir` to `target` (system form, taken
// as it is), failing with EEXIST when anything has that name. ENOSYS on
// Windows, where links are not made. False with errno set.
bool make_link_in(directory* dir, const std::string& target, const std::string& name);

// Sets the write and access times (a null access time is left as it is) of
// the symbolic link `name` in `dir` itself, never of what it points to.
// Not on Windows. False on failure.
bool set_link_times_in(directory* dir, const std::string& name, int64_t write_time, const int64_t* access_time);

// Sets the times of the folder `dir` itself, as set_file_times does for a
// file; the folder the walk started from is left as it is on Windows.
// False on failure.
bool set_times_of_directory(directory* dir, int64_t write_time, const int64_t* creation_time,
                            const int64_t* access_time);

// Applies Windows attribute bits to the folder `dir` itself. POSIX: nothing
// (a folder is never made read-only there: it would lock out the files
// being extracted into it). False on failure.
bool set_attributes_of_directory(directory* dir, uint32_t attributes);

// Sets the POSIX permission bits (0777 at most) of the folder `dir` itself;
// nothing on Windows. False on failure.
bool set_permissions_of_directory(directory* dir, uint32_t permissions);

// --- Interrupts --------------------------------------------------------------

// Installs the process's interrupt handling: an interrupt (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
// and SIGPIPE when the reader of our output has gone; Ctrl-C, Ctrl-Break,
// closing the console on Windows) removes the
// file named by remove_on_interrupt, if any, and ends the process with exit
// status 1. A write beyond the file-size limit fails with EFBIG instead of
// ending the process (SIGXFSZ is ignored). Called once at start.
void install_interrupt_handlers();

// Names the file that an interrupt removes: `name` in `dir`. One file at a
// time; the name is copied into a buffer that the handler reads, so `dir`
// must stay open until remove_on_interrupt(nullptr, ...) forgets it.
void remove_on_interrupt(directory* dir, const std::string& name);

// Between hold_interrupts and release_interrupts an interrupt waits: it
// takes effect at the release, with the name given by then. A file made and
// named to remove_on_interrupt in between is thus never left behind by an
// interrupt that arrives after the file exists and before it is named. Not
// nested.
void hold_interrupts();
void release_interrupts();

// Creates one directory / removes one file; false on failure.
bool make_directory(const std::string& name);
bool remove_file(const std::string& name);

// The names in a directory (system form), without "." and "..", in the
// order the system gives them; false when it cannot be read.
bool list_directory(const std::string& name, std::vector<std::string>& names);

// Milliseconds from some fixed moment, never going back.
uint64_t monotonic_milliseconds();

// True when the descriptor (0 input, 1 output, 2 error) is a terminal.
bool is_terminal(int fd);

// True when descriptor 1 or 2 is a console that takes UTF-16 text (Windows);
// false for a file, a pipe, and on POSIX, where a terminal takes bytes in
// the console encoding.
bool is_console(int fd);

// Writes UTF-16 text to the console behind descriptor 1 or 2 with the
// console's wide-character service; nothing when is_console is false.
void write_console(int fd, const char16_t* text, size_t length);

// Conversions of one character of code page 932 (Shift-JIS as Windows
// has it), the same on every system and whatever the ANSI code page. `code`
// is a one-byte code or lead byte * 256 + trail byte; the unit is one
// UTF-16 code unit. An unmappable unit becomes the code page's substitute
// character; a code that is no character becomes what the code page
// facility makes of it.
uint16_t cp932_char_to_utf16(uint32_t code);
uint32_t utf16_to_cp932_char(uint16_t unit);

// One UTF-16 unit in the code page of redirected output (Windows: the ANSI
// code page, with its substitute for what it lacks), as a one-byte code or
// lead byte * 256 + trail byte.
uint32_t utf16_to_output_char(uint16_t unit);

// The name encoding in which the platform layer takes and gives names: 1
// (UTF-8) on Windows; on POSIX from the locale's code set (UTF-8 or
// unknown 1, EUC-JP 18, Shift_JIS or CP932 17).
int native_name_encoding();

// The encoding of console output that is not a console: 0x100 (the ANSI
// code page) on Windows; on POSIX the same as native_name_encoding.
int native_console_encoding();

}  // namespace zark::platform

namespace zark::platform {

// Threads and their synchronisation. Each object is made on the heap by its
// create call (null when the system refuses) and released by its destroy
// call; a thread is released by joining it.
struct thread;
struct mutex;
struct condition;

// Runs entry(argument) on a new thread with a small stack (the code run
// there must keep its frames small). Null when the system refuses.
thread* start_thread(void (*entry)(void*), void* argument);
// Waits for the thread's entry to return, then releases the thread.
void join_thread(thread* t);

mutex* create_mutex();
void destroy_mutex(mutex* m);
void lock_mutex(mutex* m);
void unlock_mutex(mutex* m);

condition* create_condition();
void destroy_condition(condition* c);
// Releases the held mutex, sleeps until woken (or for no reason: callers
// test their condition again), and takes the mutex back.
void wait_condition(condition* c, mutex* m);
void wake_one(condition* c);
void wake_all(condition* c);

// Holds a mutex for the rest of a scope, so that no way out of it leaves
// the mutex taken.
class mutex_lock {
 public:
  explicit mutex_lock(mutex* m) : mutex_(m) { lock_mutex(mutex_); }
  ~mutex_lock() { unlock_mutex(mutex_); }
  mutex_lock(const mutex_lock&) = delete;
  mutex_lock& operator=(const mutex_lock&) = delete;

  // wait_condition on the held mutex.
  void wait(condition* c) { wait_condition(c, mutex_); }

 private:
  mutex* mutex_;
};

// The processors this process may run on (its affinity); at least 1.
unsigned available_processors();

// The value of an environment variable; false when it is not set.
bool environment_variable(const char* name, std::string& value);

}  // namespace zark::platform

namespace zark::platform {

// --- The mark of a downloaded file -------------------------------------------
//
// Windows marks a file downloaded from the internet with a stream named
// Zone.Identifier (the "Mark of the Web"), and opens such files with
// warnings and protected views; the files extracted from a marked archive
// carry the same mark. POSIX keeps no such mark: nothing is read or
// written there.

// The content of the mark of the file `name` (system form), of which at
// most `limit` bytes are read; empty when it has none or it cannot be read,
// and always on POSIX. A link at the mark's own name (Wine) is not read
// through.
std::string read_download_mark(const std::string& name, size_t limit);

// Gives the file `name` of `dir`, made just now, the mark `mark`. The mark
// is made new: where the system keeps it as a file of its own (Wine), one
// already there, or a link there, is left alone and the call fails. False
// on failure (always on POSIX).
bool write_download_mark_in(directory* dir, const std::string& name, const std::string& mark);

// Removes the mark of `name` in `dir`, for a system that keeps a mark apart
// from its file (Wine keeps a stream as a file of its own, which does not
// follow its file when that is moved or removed). Nothing on POSIX.
void remove_download_mark_in(directory* dir, const std::string& name);

// After the file `from` of `dir` was moved to `to`: moves its mark along
// where the system left it behind (Wine), replacing what has the mark's
// name for `to` (a link there itself, never what it points to); removes it
// when it cannot be moved. Nothing where the mark moved with its file
// (Windows) and on POSIX.
void move_download_mark_in(directory* dir, const std::string& from, const std::string& to);

}  // namespace zark::platform
