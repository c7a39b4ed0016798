// What zark shows the user: its help, usage errors, the problems and
// warnings of a pack (the first lines of each, then a count), the names as
// they are added, the progress line and the summary of a pack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pack/packer.h"

namespace zark {

extern const char* const zark_version_text;
std::string zark_help_text();

// Prints "zark: MESSAGE" and the hint to --help on standard error, and
// returns the exit status of a usage error, 2.
int usage_error(const std::string& message);

// A problem of the packer as one line: "zark: " and its message, shown
// safely.
void print_pack_problem(const pack_error& problem);

// The first `most` lines of a run are shown, the rest counted: admit()
// says whether a line is shown, and more_line() is the closing line for
// those left out, "zark: and N more" with `what` after it; empty when none
// was.
class line_cap {
 public:
  static constexpr size_t most_shown = 50;
  explicit line_cap(size_t most = most_shown) : most_(most) {}
  bool admit() { return ++seen_ <= most_; }
  size_t left_out() const { return seen_ > most_ ? seen_ - most_ : 0; }
  std::string more_line(const char* what = "") const;

 private:
  size_t most_;
  size_t seen_ = 0;
};

// Every problem of a pack, capped.
void print_pack_problems(const std::vector<pack_error>& problems);

// Warnings and the names added as they come; on a terminal a progress line
// in bytes, redrawn at most ten times a second, cleared before anything
// else is written.
class console_feedback final : public pack_feedback {
 public:
  console_feedback(bool terminal, bool verbose, bool quiet)
      : show_progress_(terminal && !quiet), verbose_(verbose) {}

  void warning(const pack_error& error) override;
  void adding(const source_item& item) override;
  void progress(uint64_t done, uint64_t total) override;
  // "and N more warnings" for the warnings beyond those shown.
  void finish_warnings();
  // Clears the progress line, if one is shown.
  void clear();

 private:
  bool show_progress_;
  bool verbose_;
  line_cap warnings_;
  bool drawn_ = false;
  uint64_t last_ = 0;
  size_t width_ = 0;  // of the progress line shown; 0 when none is
};

// "1.5 MiB", "12 bytes".
std::string byte_count(uint64_t bytes);

// The summary of a pack written to `output` (as typed): counts, sizes and
// ratio, method, encoding and time.
std::string pack_summary(const std::string& output, const pack_options& options, const pack_result& result,
                         double seconds);

}  // namespace zark
