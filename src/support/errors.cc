#include "support/errors.h"

#include <cerrno>

namespace zark {

namespace {
const char* const messages[18] = {
    "Success.",
    "Permission denied.",
    "Archive corrupted !",
    "No space on the Strage.",
    "Buffer too small.",
    "Can't write to strage.",
    "CRC error detected.",
    "No space on the Strage.",
    "Invalid handle.",
    "No such file or directory.",
    "Invalid parameter.",
    "No more files.",
    "Out of memory.",
    "Not Supported.",
    "Unknown error.",
    "The self-extraction file is made from only a zar-archive.",
    "Can't replace a directory with a file.",
    "Something wrong with executable parts.",
};
}  // namespace

error_code error_message(error_code code, const char** text) {
  if (text == nullptr) return invalid_parameter;
  *text = (code >= 0 && code <= 17) ? messages[code] : messages[unknown_error];
  return ok;
}

const char* error_message(error_code code) {
  const char* text = nullptr;
  error_message(code, &text);
  return text;
}

error_code error_from_errno(int err) {
  // The causes the Windows run time knows by these four numbers come first;
  // the POSIX causes it has no number for go to the report that Windows
  // gives for the same situation.
  switch (err) {
    case ENOENT:
    case ENOTDIR:       // a file where a folder should be: "path not found"
    case ENAMETOOLONG:  // a name the system cannot hold: "path not found"
      return not_found;
    case EACCES:
    case EPERM:
    case EISDIR:   // a folder in the way
    case ETXTBSY:  // a running program: a sharing violation on Windows
    case EROFS:    // a write-protected volume
    case ELOOP:    // a link we will not follow
    case EEXIST:
    case ENXIO:    // a pipe or device in the way
    case ENODEV:
      return permission_denied;
    case EINVAL: return invalid_parameter;
    case EMFILE:
    case ENFILE:
    case EIO:
      return cannot_write;
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return output_no_space;
    case ENOMEM: return out_of_memory;
    default: return unknown_error;
  }
}

}  // namespace zark
