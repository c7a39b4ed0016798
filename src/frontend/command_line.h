// The program's one command argument: which command it chooses and with
// which options, and the banner and usage texts.
#pragma once

#include <string>

#include "frontend/commands.h"

namespace zark {

// Applies each option letter to `options`; false at the first letter that
// is not in `allowed` (effects made before it stay).
bool parse_option_letters(const char* letters, const char* allowed, command_options& options);

// Chooses the command for `argument` (internal form) and fills `options`;
// null when the argument is no valid command. `extract_letters` are option
// letters that extraction takes besides its own: those of an installer's
// archive (installer.h).
command_handler choose_command(std::string argument, command_options& options, const char* extract_letters = "");

void print_banner();
void print_usage();

}  // namespace zark
