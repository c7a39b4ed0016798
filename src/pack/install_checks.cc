/*
 * Checks the run command and the licence against the items to be packed and the name encoding, and
 * turns the two into archive header records. check_install adds what it finds to the caller's
 * list, and tries the size of the finished header only while that list is empty.
 * install_header_records expects a program path that has passed these checks, since it ignores the
 * result of normalizing it. Both sides use normalize_program_path, so the path looked up among the
 * items is also the path stored.
 */
#include "pack/install_checks.h"

#include <cctype>

#include "archive/layout.h"
#include "support/names.h"
#include "support/paths.h"

namespace zark {

namespace {

// The extension comes back with its dot, in lower case: "Setup.EXE" gives ".exe". A name whose
// only dot is its first character has no extension, so ".exe" alone gives an empty string.
std::string lower_extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::string();
  std::string ext = name.substr(dot);
  // std::tolower is undefined for negative values other than EOF, which a byte of 0x80 or more
  // would be where char is signed.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

const char* describe(run_record_problem problem) {
  switch (problem) {
    case run_record_problem::too_long: return "the run command is too long (at most 256 words, 8,192 bytes stored)";
    case run_record_problem::bad_encoding:
      return "the run command has a character the archive's name encoding cannot hold";
    case run_record_problem::controls: return "the run command holds a control character";
    default: return "the run command names no program";
  }
}

// The program among the packed files, or a problem.
void check_program(const pack_options& options, const std::vector<source_item>& items,
                   std::vector<pack_error>& problems) {
  // options.run must be set; check_install tests it first. A bad path or a missing file returns
  // early, because the later steps need both `path` and `found`.
  const run_command& run = *options.run;
  std::string path;
  if (!normalize_program_path(run.program, path)) {
    problems.push_back(pack_failure(run.program, "--run: the program must be a relative path inside the archive, "
                                                 "without '..'", 0, pack_advice::run_program_path));
    return;
  }
  const source_item* found = nullptr;
  for (const source_item& item : items)
    if (item.stored_path == path) found = &item;
  if (found == nullptr || found->is_directory) {
    problems.push_back(pack_failure(run.program, found ? "--run: the program is a folder, not a file"
                                                       : "--run: the program is not one of the files packed",
                                    0, pack_advice::run_program_path));
    return;
  }
  if (options.windows_names && !is_windows_program_name(path))
    problems.push_back(pack_failure(run.program, "--run: Windows cannot start this file as a program", 0,
                                    pack_advice::windows_program_or_linux));
  if (!options.windows_names && found->status.has_permissions && (found->status.permissions & 0111) == 0)
    problems.push_back(pack_failure(found->path, "--run: the program has no execute permission", 0,
                                    pack_advice::make_executable));
  // The fit is judged with the normalized path, as install_header_records stores it, not with the
  // path as typed.
  run_command stored = run;
  stored.program = path;
  const run_record_problem fits = run_command_fits(stored, options.name_encoding);
  if (fits != run_record_problem::none)
    problems.push_back(pack_failure(run.program, std::string("--run: ") + describe(fits), 0,
                                    fits == run_record_problem::bad_encoding ? pack_advice::try_utf8 : pack_advice::none));
}

}  // namespace

// The result is built in `out` and copied to `path` only on success, so `typed` and `path` may be
// the same string, as they are in install_header_records. "./bin//tool" keeps "bin" and "tool",
// joined by internal_separator.
bool normalize_program_path(const std::string& typed, std::string& path) {
  if (typed.empty() || typed[0] == '/' || typed[0] == '\\') return false;
  if (typed.find(':') != std::string::npos) return false;
  std::string out;
  for (const std::string& part : split_path(typed, "/\\")) {
    if (part == "..") return false;
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += internal_separator;
      out += part;
    }
  }
  // Input such as "." or "./" leaves no component to run.
  if (out.empty()) return false;
  path = out;
  return true;
}

bool is_windows_program_name(const std::string& name) {
  const std::string ext = lower_extension(path_file_name(name));
  return ext == ".exe" || ext == ".com" || ext == ".bat" || ext == ".cmd";
}

void check_install(const pack_options& options, const std::vector<source_item>& items,
                   std::vector<pack_error>& problems) {
  if (!options.run && !options.licence) return;
  if (!layout_holds_archive_records(options.format)) {
    problems.push_back(pack_failure("", "--run and --license need the magic format, whose archive header holds them",
                                    0, pack_advice::leave_out_signature));
    return;
  }
  if (options.run) check_program(options, items, problems);
  if (options.licence) {
    const std::string& text = *options.licence;
    // Encoding and decoding the text must give it back unchanged, which shows a character the
    // encoding cannot hold. A NUL is refused whatever the round trip gives.
    if (text.find('\0') != std::string::npos ||
        decode_stored_text(encode_licence_record(text, options.name_encoding), options.name_encoding) != text)
      problems.push_back(pack_failure("", "--license: the licence text has a character the archive's name encoding "
                                          "cannot hold, or a NUL byte",
                                      0, pack_advice::licence_as_utf8));
  }
  // The trial below needs a program path that can be normalized. Problems the caller had in the
  // list before this call skip the trial too.
  if (!problems.empty()) return;
  magic_archive_header header;
  header.records = install_header_records(options);
  std::string bytes;
  if (!encode_header(header, bytes))
    problems.push_back(pack_failure("", "--license: the licence text is too long: the archive header holds at most "
                                        "65,535 bytes with the run command",
                                    0, pack_advice::shorten_licence));
}

bool install_texts_fit(const pack_options& options, int name_encoding) {
  if (options.run) {
    run_command words = *options.run;
    // A one-letter program keeps the path out of this test, so the answer depends on the other
    // words. Only bad_encoding counts here; length and control characters are left to
    // check_program.
    words.program = "p";
    if (run_command_fits(words, name_encoding) == run_record_problem::bad_encoding) return false;
  }
  if (options.licence &&
      decode_stored_text(encode_licence_record(*options.licence, name_encoding), name_encoding) != *options.licence)
    return false;
  return true;
}

std::vector<raw_record> install_header_records(const pack_options& options) {
  std::vector<raw_record> records;
  if (options.run) {
    run_command stored = *options.run;
    // Reading and writing the same string works because the path is assigned last. On failure the
    // program would stay as typed.
    normalize_program_path(stored.program, stored.program);
    records.push_back({archive_record_run, encode_run_record(stored, options.name_encoding), {}});
  }
  if (options.licence)
    records.push_back({archive_record_licence, encode_licence_record(*options.licence, options.name_encoding), {}});
  return records;
}

}  // namespace zark
