// An open folder through which the names in it are reached without
// following links: the folders an extraction writes into, and the files it
// makes, moves and removes there.
//
// A folder below a chosen one is entered only when it is a real folder, not
// a symbolic link or other reparse point, and a file is never opened through
// an existing name: it is made fresh and moved into place. The handle holds
// the folder itself, so a level of its path replaced by a link afterwards
// does not redirect what is done through it.
//
// Names given to the operations are one component, never holding a
// separator, converted to the system form once as a system_name and handed
// as such to every operation on it. Every operation but open, open_beneath,
// is_open and close needs an open folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/file_handle.h"

namespace zark {

// One name in a folder in the system's form: converted from the internal
// form where it is made, then handed as it is to each operation on it.
class system_name {
 public:
  system_name() = default;
  explicit system_name(const std::string& internal);
  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }

 private:
  std::string text_;
};

class folder_handle {
 public:
  // The POSIX bits of a new file or folder when the caller names none: all
  // that the process's mask allows, as any program makes them.
  static constexpr uint32_t default_file_permissions = 0666;
  static constexpr uint32_t default_folder_permissions = 0777;

  folder_handle() = default;
  ~folder_handle() { close(); }
  folder_handle(folder_handle&& other) noexcept : dir_(other.dir_) { other.dir_ = nullptr; }
  folder_handle& operator=(folder_handle&& other) noexcept;
  folder_handle(const folder_handle&) = delete;
  folder_handle& operator=(const folder_handle&) = delete;

  // Closes what the handle holds, then opens the folder `path` (internal
  // form; empty: the current folder), following links: the caller chose it.
  // False with errno set (ENOTDIR when it is no folder); the handle is then
  // closed.
  bool open(const std::string& path);
  // The same with a path already in the system form, as the user typed it.
  bool open_system_path(const std::string& system_path);

  // Closes what the handle holds, then opens the folder `relative` below
  // the open folder `base` (internal form, backslash-separated; empty and
  // "." levels stay where they are, so an empty path opens `base` again),
  // entering no link: a level that is a link or no folder fails with ELOOP
  // or ENOTDIR (as the system answers), a ".." level with EINVAL. With
  // `create`, missing levels are made, with the POSIX bits `permissions`
  // less the process's mask; those made before a failure remain. False with
  // errno set; the handle is then closed. `base` must not be this handle.
  bool open_beneath(const folder_handle& base, const std::string& relative, bool create,
                    uint32_t permissions = default_folder_permissions);

  // The same for the one level `name` of `base`, taken whole as one name.
  bool open_child(const folder_handle& base, const system_name& name, bool create,
                  uint32_t permissions = default_folder_permissions);

  // The same for `levels`, each taken whole as one name (internal form),
  // of which the first `made` are made where missing and the others must
  // exist (ENOENT otherwise). On failure `failed`, when not null, receives
  // the index of the level that failed; `first_made`, when not null, the
  // index of the first level made (SIZE_MAX for none).
  bool open_levels(const folder_handle& base, const std::vector<std::string>& levels, size_t made,
                   uint32_t permissions, size_t* failed, size_t* first_made);

  bool is_open() const { return dir_ != nullptr; }

  // Releases the folder; does nothing when closed.
  void close();

  // Status of `name` without following a link: a link is described as
  // itself (is_link), a pipe, device or socket has mode 0. True when
  // something has the name; false with errno set (ENOENT when nothing has).
  bool status(const system_name& name, file_status* status) const;

  // Makes the file `name` and opens it in `file` (closing what `file` held)
  // for reading and writing, failing with EEXIST when anything has that
  // name, a link (dangling or not) included: nothing existing is ever
  // opened or written through. The creating call gives it the POSIX bits
  // `permissions` less the process's mask (Windows ignores them). False with
  // errno set; `file` is then closed.
  bool create_file(const system_name& name, file_handle& file,
                   uint32_t permissions = default_file_permissions) const;

  // Moves the file `from` to the name `to` in this folder in one step,
  // replacing a file or link of that name (the link itself, never what it
  // points to). The moved file must be closed (Windows). False with errno
  // set (EISDIR when `to` is a folder).
  bool rename(const system_name& from, const system_name& to) const;

  // Removes the file or link `name` (a read-only file too); false with
  // errno set.
  bool remove(const system_name& name) const;

  // Applies Windows attribute bits to the folder itself. POSIX: nothing (a
  // folder made read-only there would lock out the files being extracted
  // into it). False on failure.
  bool set_attributes(uint32_t attributes) const;
  // Sets the POSIX permission bits (0777 at most) of the folder itself,
  // never through a link; nothing on Windows. False on failure.
  bool set_permissions(uint32_t permissions) const;

  // Makes the symbolic link `name` to `target` (system form, as the link
  // will hold it), failing with EEXIST when anything has that name, and
  // names it to remove_on_interrupt in the same step as an interrupt sees
  // it. Not on Windows (ENOSYS). False with errno set.
  bool make_link_removed_on_interrupt(const std::string& target, const system_name& name) const;

  // Sets the write and access times of the symbolic link `name` itself
  // (a null access time is left as it is). Not on Windows. False on
  // failure.
  bool set_link_times(const system_name& name, int64_t write_time, const int64_t* access_time) const;

  // Sets the times of the folder itself (seconds since 1970 UTC; a null
  // creation or access time is left as it is), never through a link; on
  // Windows not the folder the walk started from. False on failure.
  bool set_times(int64_t write_time, const int64_t* creation_time, const int64_t* access_time) const;

  // Gives the file `name`, made just now, the mark of a downloaded file
  // (Windows: its Zone.Identifier stream), made new, never written through
  // a link; true when it has it. Removes a mark that the system keeps apart
  // from its file (Wine); after the file `from` was moved to `to`, moves
  // such a mark along. Failures to remove or move are not reported: the
  // mark is a warning to the user, not the file's data.
  bool write_download_mark(const system_name& name, const std::string& mark) const;
  void remove_download_mark(const system_name& name) const;
  void move_download_mark(const system_name& from, const system_name& to) const;

  // Runs the program at `relative` below this folder (internal form, split
  // where the system sees separators), reached one level at a time without
  // entering a link, with this folder as its working folder, `arguments`
  // (internal form) after its name and `environment` set; waits for its
  // end (platform::run_program_in). Its exit status, or -1 with errno set
  // when it could not be started.
  int run_program(const std::string& relative, const std::vector<std::string>& arguments,
                  const std::vector<std::pair<std::string, std::string>>& environment) const;

  // Names `name` in this folder as the one file that an interrupt of the
  // process removes, replacing any name given before. The folder must stay
  // open until forget_on_interrupt.
  void remove_on_interrupt(const system_name& name) const;
  // create_file, and remove_on_interrupt of the file made, in one step as
  // an interrupt sees it: no interrupt leaves the file behind unnamed.
  bool create_file_removed_on_interrupt(const system_name& name, file_handle& file,
                                        uint32_t permissions = default_file_permissions) const;
  // An interrupt removes nothing from now on.
  static void forget_on_interrupt();

 private:
  // open_beneath with the levels already split and in the system form.
  bool open_components(const folder_handle& base, const std::vector<std::string>& components, size_t made,
                       uint32_t permissions, size_t* failed = nullptr, size_t* first_made = nullptr);

  platform::directory* dir_ = nullptr;
};

// The mark of a downloaded file that the file `system_path` (system form)
// carries, at most download_mark_limit bytes of it; empty when it has none
// or it cannot be read, and always where the system keeps no such mark.
constexpr size_t download_mark_limit = 65536;
std::string read_download_mark(const std::string& system_path);

}  // namespace zark
