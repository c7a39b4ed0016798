// The words of a command typed as a POSIX shell reads them: quotes and
// backslashes, without any expansion.
#pragma once

#include <string>
#include <vector>

namespace zark {

// Splits `text` into words at unquoted blanks (space, tab, newline).
// Single quotes keep everything up to the next one; double quotes keep
// everything but a backslash before $, `, ", \ or a newline, which stands
// for that character (a newline: nothing); outside quotes a backslash keeps
// the next character (a newline: nothing). "" and '' make an empty word.
// False with `error` set for an unclosed quote or a backslash at the end.
bool split_shell_words(const std::string& text, std::vector<std::string>& words, std::string& error);

}  // namespace zark
