#include "frontend/zark_messages.h"

#include <cstring>

#include "support/names.h"

namespace zark {

const char* advice_text(pack_advice advice) {
  switch (advice) {
    case pack_advice::none: return "";
    case pack_advice::check_path: return "check the path";
    case pack_advice::exclude: return "leave it out with --exclude";
    case pack_advice::remove_or_exclude: return "remove it, or leave it out with --exclude";
    case pack_advice::exclude_link_too: return "leave the link out with --exclude too, or remove it";
    case pack_advice::follow_links_or_exclude:
      return "give --follow-links to store what it names, or leave it out with --exclude";
    case pack_advice::exclude_some_links: return "leave some of the links out with --exclude, or remove them";
    case pack_advice::permissions_or_exclude: return "check its permissions, or leave it out with --exclude";
    case pack_advice::check_file_or_exclude: return "check the file, or leave it out with --exclude";
    case pack_advice::pack_when_folder_still: return "pack again once nothing changes the folder";
    case pack_advice::pack_when_file_still_or_exclude:
      return "pack again once nothing writes to it, or leave it out with --exclude";
    case pack_advice::rename: return "rename it";
    case pack_advice::rename_one: return "rename one of them";
    case pack_advice::rename_or_exclude: return "rename it, or leave it out with --exclude";
    case pack_advice::rename_for_signature: return "rename it (the signature format holds Shift-JIS names only)";
    case pack_advice::utf8_or_rename: return "give --encoding utf8, or rename it";
    case pack_advice::pack_one_of_them: return "pack only one of them";
    case pack_advice::name_from_its_folder: return "name it from its folder with -C DIR";
    case pack_advice::name_from_folder_above: return "name it from a folder above with -C DIR";
    case pack_advice::another_output_name: return "give another name for the file to write";
    case pack_advice::name_a_file: return "give the name of a file to write";
    case pack_advice::output_elsewhere: return "write the output elsewhere";
    case pack_advice::output_elsewhere_or_exclude: return "write the output elsewhere, or leave it out with --exclude";
    case pack_advice::force_to_replace: return "give --force to replace it";
    case pack_advice::check_output_folder: return "check the folder it goes in";
    case pack_advice::nothing_kept: return "nothing was kept";
    case pack_advice::check_output_folder_nothing_kept: return "check the folder it goes in; nothing was kept";
    case pack_advice::readable_stub: return "give the path of a readable stub with --stub FILE";
    case pack_advice::stub_of_target: return "give the stub of the target, or another --target";
    case pack_advice::fewer_threads_or_lower_level: return "pack with fewer threads (-T) or a lower level";
    case pack_advice::lower_level: return "pack with a lower level";
    case pack_advice::run_program_path:
      return "give --run the path of a file among those packed, relative to the top of the archive "
             "(as 'zark list' shows it), e.g. --run \"./setup.sh --quiet\"";
    case pack_advice::windows_program_or_linux:
      return "name a .exe, .com, .bat or .cmd file, or pack with --target linux";
    case pack_advice::make_executable: return "make it executable (chmod +x) before packing";
    case pack_advice::try_utf8: return "try --encoding utf8";
    case pack_advice::licence_as_utf8: return "store it as UTF-8 text and try --encoding utf8";
    case pack_advice::shorten_licence: return "shorten the licence text";
    case pack_advice::leave_out_signature: return "leave out --format signature";
    case pack_advice::check_list_name: return "check the name given to --files-from";
    case pack_advice::check_licence_name: return "check the name given to --license";
  }
  return "";
}

std::string pack_problem_text(const pack_error& error) {
  std::string text = error.path.empty() ? error.what : with_system_separators(error.path) + ": " + error.what;
  if (error.system_reason != 0) text += std::string(" (") + std::strerror(error.system_reason) + ")";
  const char* advice = advice_text(error.advice);
  if (*advice != '\0') text += std::string("; ") + advice;
  return text;
}

}  // namespace zark
