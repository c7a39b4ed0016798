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
  switch (err) {
    case ENOENT: return not_found;
    case EACCES: return permission_denied;
    case EINVAL: return invalid_parameter;
    case EMFILE: return cannot_write;
    default: return unknown_error;
  }
}

}  // namespace zark
