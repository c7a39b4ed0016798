/*
 * Opens an archive file into a handle that the caller owns, and destroys such a handle again.
 * Opening turns the flags into file modes, opens the file and lets load_archive fill the
 * catalogue; a zark_error or bad_alloc thrown on the way becomes a returned code. Closing checks
 * the handle's tag before it frees anything.
 */
#include "archive/archive_handle.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "archive/archive_reader.h"
#include "support/names.h"

namespace zark {

namespace {

constexpr char valid_tag[] = "ZARHND";
constexpr uint32_t known_open_flags = open_read_only | open_create | open_share_read | open_ignored_bit;

int open_mode_of(uint32_t flags) {
  int mode = file_handle::binary | file_handle::random_access;
  if (flags & open_create) mode |= file_handle::create;
  if (!(flags & open_read_only)) mode |= file_handle::read_write;
  return mode;
}

int share_mode_of(uint32_t flags) {
  return (flags & open_share_read) ? file_handle::deny_write : file_handle::deny_read_write;
}

}  // namespace

bool is_valid_handle(const archive_handle* archive) {
  return archive != nullptr && std::strncmp(archive->tag, valid_tag, sizeof archive->tag) == 0;
}

error_code open_archive(archive_handle** handle, const std::string& path, uint32_t flags,
                        const std::string* system_path) {
  if (handle == nullptr) return invalid_parameter;
  *handle = nullptr;
  // 0x008 is refused here, while 0x100 passes although neither mode function looks at it.
  if (flags & ~known_open_flags) return invalid_parameter;
  try {
    auto archive = std::make_unique<archive_handle>();
    archive->path = path;
    archive->system_path = system_path != nullptr ? *system_path : to_system_path(path);
    const bool opened =
        system_path != nullptr
            ? archive->file.open_system_path(*system_path, open_mode_of(flags), share_mode_of(flags), file_handle::readable_writable)
            : archive->file.open(path, open_mode_of(flags), share_mode_of(flags), file_handle::readable_writable);
    if (!opened)
      return error_from_errno(errno);
    file_status status;
    archive->file.commit_stat(&status);
    // An empty file has no headers to load, so it counts as intact and gives ok with no entries.
    // The handle is released only after loading: a throw destroys the half-read archive and leaves
    // *handle null, while a false result still hands it over.
    const bool intact = status.size == 0 || load_archive(*archive);
    *handle = archive.release();
    return intact ? ok : bad_executable;
  } catch (const zark_error& error) {
    return error.code;
  } catch (const std::bad_alloc&) {
    return out_of_memory;
  }
}

error_code close_archive(archive_handle* handle) {
  if (!is_valid_handle(handle)) return invalid_handle;
  handle->tag[0] = '\0';
  delete handle;
  return ok;
}

}  // namespace zark
