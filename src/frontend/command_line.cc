/*
 * Turns the one command argument into a handler to call and a filled command_options.
 * choose_command cuts off what follows '=', picks the handler by the first character and gives the
 * rest to parse_option_letters with the letters that handler takes. So "eqw=out" yields
 * extract_command with quiet and use_directory set and extract_directory "out".
 */
#include "frontend/command_line.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "frontend/report.h"

namespace zark {

bool parse_option_letters(const char* letters, const char* allowed, command_options& options) {
  for (const char* p = letters; *p != '\0'; ++p) {
    const int letter = std::tolower(static_cast<unsigned char>(*p));
    // The loop stops at the terminator, so strchr is never asked for '\0', which it would find in
    // every list. The letters 'n' and 'a' get past here only when the caller's list holds them.
    if (std::strchr(allowed, letter) == nullptr) return false;
    switch (letter) {
      case 'v': options.verbose = true; break;
      case 'e': options.use_pathnames = false; break;
      case 'q': options.quiet = true; break;
      case 'y': options.assume_yes = true; break;
      case 'f': options.force = true; break;
      case 'w': options.use_directory = true; break;
      case 'n': options.no_run = true; break;
      case 'a': options.accept_licence = true; break;
      default: break;  // 'x' changes nothing
    }
  }
  return true;
}

command_handler choose_command(std::string argument, command_options& options, const char* extract_letters) {
  if (argument.empty()) return extract_command;
  const size_t equals = argument.rfind('=');
  if (equals != std::string::npos) {
    // Stored before the letters are checked, so `options` can change even when null is returned.
    // Extraction uses the directory only if 'w' is given too.
    if (equals + 1 < argument.size()) options.extract_directory = argument.substr(equals + 1);
    argument.resize(equals);
  }
  // An argument such as "=out" has nothing before '=' and so names no command.
  if (argument.empty()) return nullptr;
  command_handler handler = nullptr;
  const char* allowed = nullptr;
  switch (std::tolower(static_cast<unsigned char>(argument[0]))) {
    case 'e':
    case 'x': handler = extract_command; allowed = "xeqyfw"; break;
    case 'l': handler = list_command; allowed = "v"; break;
    case 't': handler = test_command; allowed = "qf"; break;
    default: return nullptr;
  }
  // Only extraction takes the additional letters; listing and testing refuse them.
  const std::string letters = handler == extract_command ? std::string(allowed) + extract_letters : allowed;
  if (!parse_option_letters(argument.c_str() + 1, letters.c_str(), options)) return nullptr;
  return handler;
}

void print_banner() {
  print_error("Self-extract file created by ZARK Version 1.3\n"
             "   zark: free software; extracts the archive appended to this program.");
}

void print_usage() {
  print_error("\nusage : archive.exe [command]\n\n commands :\n   e[eqyf][w=<dir>] - Extract files  l[v]  - List files\n"
             "   t[qf] - Test files\n\n options :\n   e     - Exclude pathnames     q     - Quiet operation\n"
             "   y     - Skip yes/no question  f     - Force. execute regardless of errors\n"
             "   v     - Verbose               w=<dir>  - specify extract directory\n");
}

}  // namespace zark
