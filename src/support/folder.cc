/*
 * Reaches files and folders through an open folder, dir_, and names already in the system form,
 * leaving the system calls to the platform layer. The ways of opening a folder below another
 * differ only in how they build the list of levels and how many of these may be made; they meet in
 * open_components. Failures are reported through errno, so clean-up that runs after one puts errno
 * back. Files and links that an interrupt must remove are made and registered while interrupts are
 * held.
 */
#include "support/folder.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#include "support/child_process.h"
#include "support/names.h"
#include "support/paths.h"

namespace zark {

system_name::system_name(const std::string& internal) : text_(to_system_name(internal)) {}

folder_handle& folder_handle::operator=(folder_handle&& other) noexcept {
  // Without this test, assigning a handle to itself would close its folder and leave it empty.
  if (this != &other) {
    close();
    dir_ = other.dir_;
    // Leaves a single owner, so the folder is not closed twice.
    other.dir_ = nullptr;
  }
  return *this;
}

bool folder_handle::open(const std::string& path) {
  close();
  dir_ = platform::open_directory(to_system_path(path));
  return dir_ != nullptr;
}

bool folder_handle::open_system_path(const std::string& system_path) {
  close();
  dir_ = platform::open_directory(system_path);
  return dir_ != nullptr;
}

int folder_handle::run_program(const std::string& relative, const std::vector<std::string>& arguments,
                               const std::vector<std::pair<std::string, std::string>>& environment) const {
  platform::child_program program;
  program.folder = dir_;
  std::vector<std::string> levels;
  // A path that cannot be split, or that has no levels and so names no program, is refused before
  // anything is started.
  if (!split_system_components(relative, levels) || levels.empty()) {
    errno = EINVAL;
    return -1;
  }
  for (const std::string& level : levels) program.program.push_back(to_system_name(level));
  for (const std::string& argument : arguments) program.arguments.push_back(to_system_name(argument));
  // Only the value is converted; the variable's name is passed as it stands.
  for (const auto& [name, value] : environment) program.environment.emplace_back(name, to_system_name(value));
  return platform::run_program_in(program);
}

bool folder_handle::open_beneath(const folder_handle& base, const std::string& relative, bool create,
                                 uint32_t permissions) {
  // The third argument counts the leading levels that may be made: SIZE_MAX covers a path of any
  // depth, 0 makes none.
  return open_components(base, system_components(relative), create ? SIZE_MAX : 0, permissions);
}

bool folder_handle::open_child(const folder_handle& base, const system_name& name, bool create,
                               uint32_t permissions) {
  return open_components(base, {name.text()}, create ? 1 : 0, permissions);
}

bool folder_handle::open_levels(const folder_handle& base, const std::vector<std::string>& levels, size_t made,
                                uint32_t permissions, size_t* failed, size_t* first_made) {
  std::vector<std::string> components;
  components.reserve(levels.size());
  // Levels are converted but not split, one component for each, so the indexes given back in
  // `failed` and `first_made` fit the caller's list too. With three levels and `made` 2, the first
  // two are made where missing and the third must exist.
  for (const std::string& level : levels) components.push_back(to_system_name(level));
  return open_components(base, components, made, permissions, failed, first_made);
}

bool folder_handle::open_components(const folder_handle& base, const std::vector<std::string>& components,
                                    size_t made, uint32_t permissions, size_t* failed, size_t* first_made) {
  // Closing comes before the look at `base`: a handle given as its own base is already closed by
  // then and fails with EBADF.
  close();
  if (!base.is_open()) {
    errno = EBADF;
    return false;
  }
  dir_ = platform::open_directory_beneath(base.dir_, components, made, permissions, failed, first_made);
  return dir_ != nullptr;
}

void folder_handle::close() {
  if (dir_ == nullptr) return;
  // The destructor also comes here, often between a failed operation and the caller's look at
  // errno, so the cause of that failure must outlast the closing.
  const int saved = errno;
  platform::close_directory(dir_);
  dir_ = nullptr;
  errno = saved;
}

bool folder_handle::status(const system_name& name, file_status* status) const {
  // The platform answers 0 when something has the name, which becomes true here.
  return platform::status_in(dir_, name.text(), status) == 0;
}

bool folder_handle::create_file(const system_name& name, file_handle& file, uint32_t permissions) const {
  // Whatever `file` held is released before fd_ is overwritten; on failure the handle therefore
  // does not keep its former file.
  file.close();
  file.fd_ = platform::create_file_in(dir_, name.text(), permissions);
  return file.fd_ != -1;
}

bool folder_handle::rename(const system_name& from, const system_name& to) const {
  return platform::rename_in(dir_, from.text(), to.text());
}

bool folder_handle::remove(const system_name& name) const {
  return platform::remove_in(dir_, name.text());
}

bool folder_handle::set_attributes(uint32_t attributes) const {
  return platform::set_attributes_of_directory(dir_, attributes);
}

bool folder_handle::set_permissions(uint32_t permissions) const {
  return platform::set_permissions_of_directory(dir_, permissions);
}

bool folder_handle::make_link_removed_on_interrupt(const std::string& target, const system_name& name) const {
  // An interrupt arriving between the making of the link and its registration would leave the link
  // behind, so both happen while interrupts are held. Both outcomes run on to the release below;
  // an early return would leave interrupts held.
  platform::hold_interrupts();
  const bool made = platform::make_link_in(dir_, target, name.text());
  // Taken straight after the call that sets it, since registering and releasing may change errno.
  const int saved = errno;
  // Registered only when made here: after EEXIST the name belongs to something that was there
  // before, which an interrupt would otherwise remove.
  if (made) remove_on_interrupt(name);
  platform::release_interrupts();
  errno = saved;
  return made;
}

bool folder_handle::set_link_times(const system_name& name, int64_t write_time, const int64_t* access_time) const {
  return platform::set_link_times_in(dir_, name.text(), write_time, access_time);
}

bool folder_handle::set_times(int64_t write_time, const int64_t* creation_time, const int64_t* access_time) const {
  return platform::set_times_of_directory(dir_, write_time, creation_time, access_time);
}

bool folder_handle::write_download_mark(const system_name& name, const std::string& mark) const {
  return platform::write_download_mark_in(dir_, name.text(), mark);
}

void folder_handle::move_download_mark(const system_name& from, const system_name& to) const {
  platform::move_download_mark_in(dir_, from.text(), to.text());
}

void folder_handle::remove_download_mark(const system_name& name) const {
  platform::remove_download_mark_in(dir_, name.text());
}

std::string read_download_mark(const std::string& system_path) {
  return platform::read_download_mark(system_path, download_mark_limit);
}

void folder_handle::remove_on_interrupt(const system_name& name) const {
  platform::remove_on_interrupt(dir_, name.text());
}

bool folder_handle::create_file_removed_on_interrupt(const system_name& name, file_handle& file,
                                                     uint32_t permissions) const {
  // The same bracket as for links: create_file and the registration fall within one hold, errno is
  // kept across the release, and a name that could not be made is not registered.
  platform::hold_interrupts();
  const bool made = create_file(name, file, permissions);
  const int saved = errno;
  if (made) remove_on_interrupt(name);
  platform::release_interrupts();
  errno = saved;
  return made;
}

// Registration keeps a single entry for the whole process, so no handle is needed; a null folder
// replaces that entry and stands for no file.
void folder_handle::forget_on_interrupt() { platform::remove_on_interrupt(nullptr, std::string()); }

}  // namespace zark
