/*
 * Builds command lines as text, by two sets of quoting rules. Programs get backslash escapes;
 * batch files get cmd's rules, nested in one outer pair of quotes after /c. The interpreter's own
 * path still follows the program rules. Batch quoting can refuse a word, and the output string is
 * then left unchanged.
 */
#include "support/command_quoting.h"

#include <cctype>
#include <cstring>

namespace zark {

std::string quote_program_word(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) return word;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Doubles the waiting backslashes and adds one for the quote: a\"b becomes a\\\"b inside the
      // quotes.
      out.append(2 * backslashes + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // Doubled so that the last one doesn't escape the closing quote.
  out.append(2 * backslashes, '\\');
  out += '"';
  return out;
}

std::string program_command_line(const std::string& program, const std::vector<std::string>& words) {
  std::string line = quote_program_word(program);
  for (const std::string& word : words) line += " " + quote_program_word(word);
  return line;
}

bool quote_batch_word(const std::string& word, std::string& quoted) {
  if (word.find_first_of("\r\n") != std::string::npos || word.find('\0') != std::string::npos) return false;
  bool quote = word.empty() || word.back() == '\\';
  for (char c : word) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up, parts of UTF-8 characters, don't force quotes by themselves.
    if (u < 0x80 && !std::isalnum(u) && std::strchr("#$*+-./:?@\\_", c) == nullptr) quote = true;
  }
  std::string out = quote ? "\"" : "";
  size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      out += c;
      continue;
    }
    if (c == '"') {
      // These backslashes were already copied once, so this doubles them.
      out.append(backslashes, '\\');
      out += '"';
    } else if (c == '%') {
      // The % itself follows below, so 50% becomes 50%%cd:~,%.
      out += "%%cd:~,";
    }
    backslashes = 0;
    out += c;
  }
  if (quote) {
    out.append(backslashes, '\\');
    out += '"';
  }
  quoted = out;
  return true;
}

bool batch_command_line(const std::string& interpreter, const std::string& script,
                        const std::vector<std::string>& words, std::string& line) {
  std::string out = quote_program_word(interpreter) + " /e:on /v:off /d /c \"";
  std::string quoted;
  // The script's path is quoted whatever it holds: a folder may have a
  // space, & or % in its name.
  if (!quote_batch_word(script, quoted)) return false;
  // A bare word can't start with a quote, since a quote in it forces quoting; the first character
  // therefore shows whether quotes are needed.
  if (quoted.empty() || quoted[0] != '"') quoted = "\"" + quoted + "\"";
  out += quoted;
  for (const std::string& word : words) {
    if (!quote_batch_word(word, quoted)) return false;
    out += " " + quoted;
  }
  line = out + "\"";
  return true;
}

bool is_batch_file(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".bat" || ext == ".cmd";
}

}  // namespace zark
