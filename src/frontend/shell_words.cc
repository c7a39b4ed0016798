/*
 * Cuts a command into words in one pass, where each branch moves the index past the piece it has
 * read. Quoted and bare pieces that touch join into one word: a'b c'd gives "ab cd". On failure,
 * words finished before the fault stay in the output.
 */
#include "frontend/shell_words.h"

#include <cstring>

namespace zark {

bool split_shell_words(const std::string& text, std::vector<std::string>& words, std::string& error) {
  words.clear();
  std::string word;
  bool in_word = false;  // a word has begun, if only with empty quotes
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      // Tests the flag, not the text, so that '' between blanks still gives an empty word.
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
      ++i;
      continue;
    }
    in_word = true;
    if (c == '\\') {
      if (i + 1 == n) {
        error = "a backslash ends the command";
        return false;
      }
      if (text[i + 1] != '\n') word += text[i + 1];
      i += 2;
    } else if (c == '\'') {
      const size_t close = text.find('\'', i + 1);
      if (close == std::string::npos) {
        error = "a single quote is not closed";
        return false;
      }
      word.append(text, i + 1, close - i - 1);
      i = close + 1;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i == n) {
          error = "a double quote is not closed";
          return false;
        }
        if (text[i] == '"') break;
        // Before other characters the backslash is kept: "a\b" stays three characters long.
        if (text[i] == '\\' && i + 1 < n && std::strchr("$`\"\\\n", text[i + 1]) != nullptr) {
          if (text[i + 1] != '\n') word += text[i + 1];
          ++i;
          continue;
        }
        word += text[i];
      }
      ++i;
    } else {
      word += c;
      ++i;
    }
  }
  // The last word has no blank after it to end it.
  if (in_word) words.push_back(word);
  return true;
}

}  // namespace zark
