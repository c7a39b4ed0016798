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
// null when the argument is no valid command.
command_handler choose_command(std::string argument, command_options& options);

void print_banner();
void print_usage();

}  // namespace zark
