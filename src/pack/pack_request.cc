#include "pack/pack_request.h"

#include "archive/layout.h"
#include "support/names.h"

namespace zark {

request_problem apply_create_choices(const create_choices& choices, pack_options& options) {
  const bool windows = choices.target == pack_target::for_windows;
  options.format = choices.format.value_or(magic_format);
  options.encoding_by_names = false;
  if (choices.name_encoding) {
    options.name_encoding = *choices.name_encoding;
    if (options.name_encoding != layout_name_encoding(options.format, options.name_encoding))
      return request_problem::layout_needs_its_encoding;
  } else if (!layout_chooses_encoding(options.format)) {
    options.name_encoding = signature_name_encoding;
  } else if (windows) {
    options.encoding_by_names = true;
  } else {
    options.name_encoding = utf8;
  }
  // Every self-extracting file carries its own reader of lzma; a bare
  // archive keeps the method that every reader reads.
  const pack_method method = choices.method.value_or(choices.plain ? pack_method::zar : pack_method::lzma);
  options.store = method == pack_method::store;
  options.method = method == pack_method::lzma ? method_lzma : method_zar;
  options.level = choices.level.value_or(default_level);
  options.windows_names = windows;
  // Windows makes no links of an archive's: they go in as copies there.
  options.walk.keep_links = !windows;
  options.stub_must_be = choices.plain ? stub_kind::any : windows ? stub_kind::windows_pe : stub_kind::linux_elf;
  return request_problem::none;
}

}  // namespace zark
