// Command lines for Windows programs, built from separate words so that
// every word arrives as it was given: the C run time's rules for a program,
// and cmd's rules for a batch file, where a word must never become part of
// a command (a quote that ends the quoting, %VAR% expanded, & or | read as
// a command separator). Texts are UTF-8 here; pure functions, so that
// every system can test them.
#pragma once

#include <string>
#include <vector>

namespace zark {

// One word quoted as CommandLineToArgvW and the C run time read it back:
// as it stands when it holds no blank and no quote and is not empty;
// otherwise in quotes, a quote inside written \", and the backslashes
// before a quote or the closing quote doubled.
std::string quote_program_word(const std::string& word);

// A whole command line for a program: each word quoted and joined by
// spaces, the program's path first.
std::string program_command_line(const std::string& program, const std::vector<std::string>& words);

// One word quoted for a batch file's %1..%9: in quotes whenever it holds
// anything but letters, digits and #$*+-./:?@\_ (or is empty, or ends in a
// backslash), a quote inside doubled, the backslashes before a quote or the
// closing quote doubled, and each % written %%cd:~,% so that cmd expands
// no variable (a substring of nothing of %cd% leaves the % alone). False
// for a word that no quoting makes safe: a carriage return or a line feed,
// which end cmd's command.
bool quote_batch_word(const std::string& word, std::string& quoted);

// The command line that runs the batch file `script` (full path) with
// `words` through the command interpreter `interpreter` (full path):
//   "interpreter" /e:on /v:off /d /c ""script" word..."
// Extensions on (the %cd% substring needs them), delayed expansion off (no
// !VAR!), no AutoRun commands; cmd drops the outer quotes. False when a
// word cannot be passed (see quote_batch_word).
bool batch_command_line(const std::string& interpreter, const std::string& script,
                        const std::vector<std::string>& words, std::string& line);

// Whether a program name (its last component) is run through the command
// interpreter: .bat and .cmd, in any case.
bool is_batch_file(const std::string& name);

}  // namespace zark
