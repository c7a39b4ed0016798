/*
 * Acts on the two records an archive may carry for an installation: a licence to accept and a
 * program to run once the files are out. The same records decide which option letters and usage
 * lines are offered and what a listing adds. run_after_extraction takes the result of a finished
 * extraction, lets judge_program settle whether the program may start, then runs it in the target
 * folder and returns its exit status. Refusals are reported with their reason and leave the
 * extracted files in place. hold_console_window shows a closing text before the window goes.
 */
#include "frontend/installer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frontend/report.h"
#include "support/child_process.h"
#include "support/file_handle.h"
#include "support/folder.h"
#include "support/names.h"
#include "support/paths.h"

namespace zark {

namespace {

// The program and its words as a user would type them, for the console.
std::string shown_command(const run_command& run) {
  std::string text = display_name(with_system_separators(run.program));
  for (const std::string& word : run.words) {
    // An empty word would vanish from the line and one with a blank would look like two, so these
    // are quoted, as are words holding quotes or backslashes. The text is for reading only: the
    // program gets its words unquoted from the record.
    const bool quote = word.empty() || word.find_first_of(" \t'\"\\") != std::string::npos;
    text += " " + (quote ? "'" + display_name(word) + "'" : display_name(word));
  }
  return text;
}

const char* run_problem_text(run_record_problem problem) {
  switch (problem) {
    case run_record_problem::too_long: return "the archive's run command is too long";
    case run_record_problem::bad_encoding: return "the archive's run command is no text of its name encoding";
    case run_record_problem::controls: return "the archive's run command holds control characters";
    // Also reached for `none`, so callers test for a problem before they ask for its text.
    default: return "the archive's run command is damaged";
  }
}

// An empty `program` puts "zark" in front of the message, for a run record too faulty to name its
// program.
void refuse(const std::string& program, const std::string& why) {
  print_error("\n" + (program.empty() ? std::string("zark") : display_name(with_system_separators(program), 2)) +
              ": not run: " + why + "; the files stay extracted.\n");
  std::fflush(stderr);
}

// The entry that the program names, as it was extracted; null when the
// archive holds no such file.
const archive_entry* program_entry(const archive_handle& archive, const std::string& program) {
  // The first matching entry wins. The pointer leads into archive.entries and holds only as long
  // as that list is unchanged.
  for (const archive_entry& entry : archive.entries)
    if (!entry.is_directory && join_path(entry.directory, entry.name) == program) return &entry;
  return nullptr;
}

// An empty path means the current folder. A path that cannot be resolved comes back as given, so
// the caller always has something to pass on.
std::string full_path(const std::string& internal) {
  std::string resolved;
  return resolve_path(internal.empty() ? std::string(".") : internal, resolved) ? resolved : internal;
}

// Whether the program may run after this extraction, with a report when
// not; its path below the target in `relative`.
bool judge_program(const archive_handle& archive, const command_options& options, const after_extraction& run,
                   std::string& relative) {
  const install_records& install = archive.install;
  const std::string& program = install.run.program;
  // An extraction can succeed although the user answered 'n' for a file, so both flags are tested:
  // the program might need the file that was left out.
  if (!run.extracted || run.left_by_answer) {
    refuse(program, "not every file was extracted");
    return false;
  }
  // Tested before the program's name is looked up, since a faulty record's name is not to be
  // relied on.
  if (install.run_problem != run_record_problem::none) {
    refuse(std::string(), run_problem_text(install.run_problem));
    return false;
  }
  const archive_entry* entry = program_entry(archive, program);
  if (entry == nullptr) {
    refuse(program, "the archive holds no such file");
    return false;
  }
  // Without stored directories each file lies directly in the target, so a program stored as setup
  // in folder bin is run as plain setup. The check below judges this final path, not the stored
  // one.
  relative = options.use_pathnames ? program : entry->name;
  if (!is_safe_relative_path(relative)) {
    refuse(program, "its path would leave the target folder");
    return false;
  }
  return true;
}

}  // namespace

// The result serves as `extract_letters` of choose_command, so 'n' and 'a' are valid only for an
// archive that has the matching record.
std::string installer_letters(const archive_handle* archive) {
  std::string letters;
  if (archive == nullptr) return letters;
  if (archive->install.has_run) letters += 'n';
  if (archive->install.has_licence) letters += 'a';
  return letters;
}

void print_installer_usage(const archive_handle* archive) {
  if (archive == nullptr) return;
  if (archive->install.has_run)
    print_error("   n     - Extract only, without running " + shown_command(archive->install.run) +
                "\n   -- WORDS...  - words for the program (after the command)\n");
  if (archive->install.has_licence) print_error("   a     - Accept the licence without asking\n");
}

bool ask_licence(const archive_handle& archive) {
  const std::string& text = archive.install.licence;
  print_output("\n");
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line may lack a newline. With "a\r\nb" the first pass prints "a" and moves to 3,
    // the second finds no newline, prints "b" and moves to 5, past the size of 4, which ends the
    // loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    print_output(display_name(line) + "\n");
    start = end + 1;
  }
  print_output("\nDo you accept the licence? (y/n) ");
  std::fflush(stdout);
  std::string answer;
  // Declared outside the loop because the test for EOF after it still needs the last value read.
  int c;
  while ((c = std::getchar()) != EOF && c != '\n') answer += static_cast<char>(c);
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  // The whole line is compared, so "yes" is a refusal, while a "y" cut off by the end of input
  // still counts.
  if (answer == "y" || answer == "Y") return true;
  if (c == EOF) print_output("\n");
  print_error("The licence was not accepted: nothing was extracted.\n");
  return false;
}

void print_installer_lines(const archive_handle& archive) {
  const install_records& install = archive.install;
  if (install.has_run) {
    // A faulty record is listed with its problem in place of the command.
    if (install.run_problem != run_record_problem::none)
      print_output(std::string("Runs after extraction: nothing (") + run_problem_text(install.run_problem) + ")\n");
    else
      print_output("Runs after extraction: " + shown_command(install.run) +
                   (install.run.temporary_folder ? "  (in a temporary folder)\n" : "\n"));
  }
  if (install.has_licence) print_output("Licence: shown before extraction, to be accepted\n");
}

void say_not_run(const archive_handle& archive, const char* command) {
  if (!archive.install.has_run) return;
  print_error("\nThe archive names a program to run after extraction, " + shown_command(archive.install.run) +
              ": not run by zark " + command + ".\n");
}

// Each test that returns early comes before anything is opened or started. With no program to run,
// or one held back by choice, the extraction's own status is returned; a refusal gives 1 even
// after a complete extraction. `outcome` is written only once a start has been tried, so until
// then the caller's text stays.
int run_after_extraction(const archive_handle& archive, const command_options& options,
                         const after_extraction& run, std::string& outcome) {
  const int extraction_status = run.extracted ? 0 : 1;
  const install_records& install = archive.install;
  if (!install.has_run) return extraction_status;
  if (!run.self_extracting) {
    say_not_run(archive, "extract");
    return extraction_status;
  }
  if (options.no_run) {
    if (!options.quiet) print_output("\nNot run (option n): " + shown_command(install.run) + "\n");
    return extraction_status;
  }
  std::string relative;
  if (!judge_program(archive, options, run, relative)) return 1;
  std::string target = options.use_directory ? options.extract_directory : std::string();
  // Internal paths separate folders with a backslash.
  for (char& c : target)
    if (c == '/') c = '\\';
  folder_handle folder;
  if (!folder.open(target)) {
    refuse(install.run.program, std::string("the target folder cannot be opened: ") + std::strerror(errno));
    return 1;
  }
  // ZARK_TARGET must stay last: ZARK_TEMP below copies its value from the back of the list.
  std::vector<std::pair<std::string, std::string>> environment = {
      {"ZARK_ARCHIVE", to_system_path(full_path(from_system_path(run.archive_path)))},
      {"ZARK_TARGET", to_system_path(full_path(target))}};
  if (run.temporary_folder) environment.push_back({"ZARK_TEMP", environment.back().second});
  std::vector<std::string> words = install.run.words;
  words.insert(words.end(), run.user_words.begin(), run.user_words.end());
  // Text still buffered here would otherwise appear after the program's own output.
  std::fflush(stdout);
  std::fflush(stderr);
  const int status = folder.run_program(relative, words, environment);
  const std::string shown = with_system_separators(relative);
  // A negative status means that the program never started, with the cause in errno; other values
  // are its exit status.
  if (status < 0) {
    print_error("\n" + display_name(shown, 2) + ": cannot start the program: " + std::strerror(errno) + "\n");
    outcome = "The program " + shown + " could not be started.";
    return 1;
  }
  // Left unconverted for the console, since hold_console_window passes it through display_name.
  outcome = "The program " + shown + format_text(" ended with exit status %d.", status);
  return status;
}

bool waits_for_enter(unsigned console_processes, bool input_is_console, bool quiet) {
  return console_processes == 1 && input_is_console && !quiet;
}

void hold_console_window(const std::string& outcome, bool quiet) {
  if (!waits_for_enter(platform::console_process_count(), platform::input_is_console(), quiet)) return;
  print_error("\n" + display_name(outcome, 2) + "\nPress Enter to close this window.");
  std::fflush(stderr);
  int c;
  // The end of input also ends the wait, so a closed input cannot hang the program.
  while ((c = std::getchar()) != EOF && c != '\n') {
  }
}

}  // namespace zark
