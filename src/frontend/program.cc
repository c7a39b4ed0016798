/*
 * Takes one archive from opening to exit status. run_extractor opens it first, lets its records
 * settle which command words are valid, and hands it to run_on_archive, which prints the heading,
 * runs the chosen handler and closes the archive. Extraction from an archive with a program or a
 * licence goes through extract_and_run instead of the bare handler. The after_extraction record
 * travels along this path, bringing the user's words in and taking the extraction's results on to
 * run_after_extraction.
 */
#include "frontend/program.h"

#include <algorithm>
#include <cstdio>

#include "archive/archive_handle.h"
#include "frontend/command_line.h"
#include "frontend/installer.h"
#include "frontend/report.h"
#include "support/file_handle.h"
#include "support/names.h"
#include "support/paths.h"
#include "support/child_process.h"

namespace zark {

namespace {

// Directories are left out: two files and the entry of their folder give 2, not 3.
size_t file_count(const archive_handle& archive) {
  return static_cast<size_t>(std::count_if(archive.entries.begin(), archive.entries.end(),
                                           [](const archive_entry& entry) { return !entry.is_directory; }));
}

// The extract command on an installer's archive: the licence first, the
// private folder, the extraction, then the program. Returns the exit status.
int extract_and_run(archive_handle& archive, command_options options, worker_context& workers,
                    after_extraction& run, std::string& outcome) {
  const install_records& install = archive.install;
  // Asked before the folder is made or a file is written, so a refusal leaves nothing to clean up.
  if (install.has_licence && !options.accept_licence && !ask_licence(archive)) {
    outcome = "The licence was not accepted: nothing was extracted.";
    return 1;
  }
  // The private folder, unless the user named a target or extracts only.
  run.temporary_folder = run.self_extracting && install.has_run && install.run.temporary_folder &&
                         !options.use_directory && !options.no_run;
  if (run.temporary_folder) {
    const std::string made = platform::make_private_folder();
    if (made.empty()) {
      report_error(error_from_errno(errno), "cannot make a temporary folder");
      outcome = "No temporary folder could be made.";
      return 1;
    }
    // Set in this function's own copy of the options: the extraction, the target shown below and
    // the later steps use the folder, while the caller's options stay as they were.
    options.use_directory = true;
    options.extract_directory = from_system_path(made);
  }
  extraction_outcome extracted;
  // A failure does not return here: run.extracted carries it on to run_after_extraction, which
  // gives the exit status in both cases.
  run.extracted = extract_files(archive, options, workers, extracted);
  run.left_by_answer = extracted.left_by_answer;
  std::string target = options.use_directory ? options.extract_directory : std::string(".");
  resolve_path(target, target);
  outcome = run.extracted ? format_text("Extracted %d files into ", static_cast<int>(file_count(archive))) +
                                with_system_separators(target) + "."
                          : std::string("The extraction stopped with errors (see above).");
  // Must come before the folder is removed, since the extracted files are in it. A failed removal
  // is reported but leaves the status as it is.
  const int status = run_after_extraction(archive, options, run, outcome);
  if (run.temporary_folder && !platform::remove_private_folder())
    print_error("zark: the temporary folder could not be removed whole: " +
                display_name(with_system_separators(options.extract_directory), 2) + "\n");
  return status;
}

// The words after "--" go to the program that the archive names: true
// when there is a "--", with the words before it in `command` and those
// after it, internal form, in `program`.
bool split_at_separator(const std::vector<std::string>& arguments, std::vector<std::string>& command,
                        std::vector<std::string>& program) {
  // Only the first "--" splits: "t -- a -- b" gives the command "t" and the program words "a",
  // "--", "b". The command words stay in the system form.
  const auto separator = std::find(arguments.begin(), arguments.end(), std::string("--"));
  command.assign(arguments.begin(), separator);
  if (separator == arguments.end()) return false;
  for (auto word = separator + 1; word != arguments.end(); ++word) program.push_back(from_system_name(*word));
  return true;
}

}  // namespace

int run_extractor(const std::string& archive_path, const std::vector<std::string>& arguments,
                  worker_context& workers) {
  std::vector<std::string> command_words;
  after_extraction run;
  run.archive_path = archive_path;
  const bool has_separator = split_at_separator(arguments, command_words, run.user_words);

  // The archive is read first: its records decide which letters the
  // command takes. The path is shown in the internal form, and opened as
  // it stands.
  const std::string shown_path = from_system_name(archive_path);
  archive_handle* archive = nullptr;
  // The result is kept for run_on_archive to report; until then, a wrong command word gets the
  // usage text even when opening failed.
  const error_code opened =
      open_archive(&archive, shown_path, open_read_only | open_share_read | open_ignored_bit, &archive_path);
  const bool runs = archive != nullptr && archive->install.has_run;

  command_options options;
  // No word means extract. Two or more words, or a "--" for an archive that names no program,
  // leave the handler null, which ends in the usage text and status 1.
  command_handler handler = command_words.size() > 1 || (has_separator && !runs) ? nullptr : extract_command;
  if (handler != nullptr && command_words.size() == 1)
    handler = choose_command(from_system_name(command_words[0]), options, installer_letters(archive).c_str());
  if (handler == nullptr) {
    print_banner();
    print_usage();
    print_installer_usage(archive);
    close_archive(archive);
    return 1;
  }
  return run_on_archive(archive, opened, shown_path, handler, options, workers, run);
}

int run_on_archive(archive_handle* archive, error_code opened, const std::string& shown_path, command_handler handler,
                   const command_options& options, worker_context& workers, after_extraction& run) {
  // A list that is not verbose prints neither banner nor archive line, as does any quiet run.
  const bool chatty = !(handler == list_command && !options.verbose) && !options.quiet;
  if (chatty) print_banner();
  std::fflush(stderr);
  // Has to precede the first use of *archive, which may be null after a failed open.
  if (opened != ok) {
    report_error(opened, shown_path);
    close_archive(archive);
    if (run.self_extracting) hold_console_window("The archive could not be opened.", options.quiet);
    return 1;
  }
  if (chatty)
    print_output("\nArchive name : " + display_name(shown_path) +
                 format_text(" (%d files archived)\n", static_cast<int>(archive->entry_count)));
  int status;
  std::string outcome;
  // The packer's extract can come this way too: with self_extracting false no private folder is
  // made, but the licence is still asked for unless already accepted.
  if (handler == extract_command && (archive->install.has_run || archive->install.has_licence)) {
    status = extract_and_run(*archive, options, workers, run, outcome);
  } else {
    status = handler(*archive, options, workers) ? 0 : 1;
    if (handler == list_command) print_installer_lines(*archive);
    if (!run.self_extracting) say_not_run(*archive, handler == list_command ? "list" : "test");
    const int files = static_cast<int>(file_count(*archive));
    outcome = status != 0                ? std::string("Stopped with errors (see above).")
              : handler == list_command ? format_text("Listed %d files.", files)
              : handler == test_command ? format_text("Tested %d files: no errors.", files)
                                        : format_text("Extracted %d files.", files);
  }
  // The files are counted before this, while the entries exist; outcome owns its text, so the
  // archive need not stay open while the window is held.
  close_archive(archive);
  if (run.self_extracting) hold_console_window(outcome, options.quiet);
  return status;
}

}  // namespace zark
