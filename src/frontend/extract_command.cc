// The extract command: the extraction run with its dialogue on the console,
// the question before a file is replaced, progress and reports.
#include <cctype>
#include <cstdio>
#include <string>

#include "extract/extraction.h"
#include "frontend/commands.h"
#include "frontend/report.h"

namespace zark {

namespace {

// Invalid answers in a row after which the question is given up, as "n"
// for this file and every later one: input that never holds a valid answer
// must not keep the run asking forever.
constexpr int max_invalid_answers = 10;

void print_progress(const std::string& shown, unsigned value) {
  if (value == 1000)
    print_output("\rUnpacking " + pad_name(shown, 15) + "  CRC pass");
  else
    print_output("\rUnpacking " + shown + format_text("  %u %%", value / 10));
  std::fflush(stdout);
}

// The overwrite question. Reads one answer and discards the rest of the
// typed line. At the end of input, or after max_invalid_answers invalid
// answers in a row, the answer is 'n' for this file and every later one:
// nothing is overwritten and nothing waits for input that cannot come.
char ask_overwrite(const std::string& stored_path, bool& input_ended) {
  for (int asked = 0;; ++asked) {
    if (asked == max_invalid_answers) {
      input_ended = true;
      print_output("\n");
      return 'n';
    }
    print_output("\nOverwrite file " + display_name(stored_path) + " ? (y/n/a) ");
    std::fflush(stdout);
    const int c = std::getchar();
    if (c == EOF) {
      input_ended = true;
      print_output("\n");
      return 'n';
    }
    int rest = c;
    while (rest != '\n' && rest != EOF) rest = std::getchar();
    const int answer = std::tolower(c);
    if (answer == 'y' || answer == 'n' || answer == 'a') return static_cast<char>(answer);
  }
}

// The dialogue of an extraction: the question on the console, progress on
// one line per entry, failures as reports.
class console_extraction : public extraction_callbacks {
 public:
  explicit console_extraction(bool quiet) : quiet_(quiet) {}

  // An answer 'n' left an entry unwritten.
  bool left_by_answer() const { return left_by_answer_; }

  char question(const std::string& stored_path) override {
    const char answer = input_ended_ ? 'n' : ask_overwrite(stored_path, input_ended_);
    if (answer == 'n') left_by_answer_ = true;
    return answer;
  }

  void progress(const std::string& relative, unsigned value) override {
    if (relative != shown_of_) {
      shown_of_ = relative;
      shown_ = display_name(relative);
    }
    print_progress(shown_, value);
  }

  void report(error_code code, const std::string& path) override {
    if (code != ok)
      report_error(code, path);
    else if (!quiet_)
      print_output("\n");
  }

 private:
  bool quiet_;
  bool input_ended_ = false;
  bool left_by_answer_ = false;
  // The entry in progress and its name as shown, converted once per entry.
  std::string shown_of_;
  std::string shown_;
};

}  // namespace

bool extract_command(archive_handle& archive, const command_options& options, worker_context& workers) {
  extraction_outcome outcome;
  return extract_files(archive, options, workers, outcome);
}

bool extract_files(archive_handle& archive, const command_options& options, worker_context& workers,
                   extraction_outcome& outcome) {
  extraction_options run;
  if (options.use_directory) run.target = options.extract_directory;
  run.use_pathnames = options.use_pathnames;
  run.force = options.force;
  run.assume_yes = options.assume_yes;
  run.progress = !options.quiet;
  console_extraction console(options.quiet);
  const bool succeeded = extract_all(archive, run, console, workers);
  outcome.left_by_answer = console.left_by_answer();
  return succeeded;
}

}  // namespace zark
