/*
 * Gathers --run and --temp into one record, options.run, which whichever comes first creates, so
 * their order does not matter.
 */
#include "frontend/install_options.h"

#include <vector>

#include "frontend/shell_words.h"
#include "support/names.h"

namespace zark {

bool set_run_option(const std::string& value, pack_options& options, std::string& error) {
  std::vector<std::string> words;
  if (!split_shell_words(from_system_name(value), words, error)) {
    error = "--run: " + error;
    return false;
  }
  if (words.empty() || words[0].empty()) {
    error = "--run takes the program to run, e.g. --run \"./setup.sh --quiet\"";
    return false;
  }
  // Read before emplace, which destroys the old record and its flag with it.
  const bool temporary = options.run && options.run->temporary_folder;
  options.run.emplace();
  options.run->temporary_folder = temporary;
  options.run->program = words[0];
  options.run->words.assign(words.begin() + 1, words.end());
  return true;
}

void set_temp_option(pack_options& options) {
  if (!options.run) options.run.emplace();
  options.run->temporary_folder = true;
}

// set_run_option refuses an empty program, so an empty one means that only --temp was given.
bool temp_without_run(const pack_options& options) { return options.run && options.run->program.empty(); }

}  // namespace zark
