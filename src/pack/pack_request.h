// The create command's choices turned into the options of a pack: every
// default of the packer (the layout, the name encoding, the method, the
// level) and what the chosen target and layout allow, decided in one place.
#pragma once

#include <cstdint>
#include <optional>

#include "pack/packer.h"

namespace zark {

enum class pack_target { for_windows, for_linux };
enum class pack_method { zar, lzma, store };

// What the user chose; a choice left empty takes its default.
struct create_choices {
  pack_target target = pack_target::for_windows;
  bool plain = false;                // a bare archive, without a stub
  std::optional<int> name_encoding;  // utf8, ucs4_be, shift_jis or euc_jp
  std::optional<uint8_t> format;     // magic_format or signature_format
  std::optional<pack_method> method;
  std::optional<int> level;          // 0 to 9
};

// Why the choices cannot make a pack.
enum class request_problem {
  none,
  layout_needs_its_encoding,  // the signature layout holds Shift-JIS names only
};

// Sets the layout, the name encoding, the method and level, the name rules,
// the links kept and the kind of stub of `options` from `choices`:
// - the magic layout; names in Shift-JIS where every name fits it, else
//   UTF-8, for Windows (the plan decides once it has the names: plan_pack),
//   in UTF-8 for Linux; the signature layout's names in Shift-JIS, which is
//   all it holds;
// - lzma at level 6 for a self-extracting file, which carries its own
//   reader, zar for a bare archive, which every reader reads;
// - for Windows, names that Windows can create and links stored as copies
//   (it makes none of an archive's); for Linux, links kept as links.
request_problem apply_create_choices(const create_choices& choices, pack_options& options);

}  // namespace zark
