#include "pack/path_pattern.h"

#include <cstddef>
#include <cstdint>

#include "support/paths.h"
#include "support/platform.h"
#include "support/utf8.h"

namespace zark {

namespace {

// The length of the character at `text[i]` and its value, in the reading
// that never fails (a byte that leads no form is a character of its own).
size_t char_length(const std::string& text, size_t i) { return read_utf8(text, i, utf8_rule::by_lead).length; }
uint32_t code_at(const std::string& text, size_t i) { return read_utf8(text, i, utf8_rule::by_lead).value; }

// Matches the set starting at pattern[p] == '[' against `c`. Sets `end` to
// the index after the closing ']'; false (with end 0) when there is none.
bool set_matches(const std::string& pattern, size_t p, uint32_t c, size_t& end) {
  size_t i = p + 1;
  bool negate = false;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negate = true;
    ++i;
  }
  bool found = false;
  bool first = true;
  while (i < pattern.size() && (pattern[i] != ']' || first)) {
    first = false;
    const uint32_t low = code_at(pattern, i);
    i += char_length(pattern, i);
    uint32_t high = low;
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      high = code_at(pattern, i + 1);
      i += 1 + char_length(pattern, i + 1);
    }
    if (low <= c && c <= high) found = true;
  }
  if (i >= pattern.size()) {
    end = 0;
    return false;
  }
  end = i + 1;
  return found != negate;
}

}  // namespace

bool wildcard_match(const std::string& pattern, const std::string& text) {
  // Iterative matching with one backtrack point, the last `*`: linear
  // memory, and time bounded by pattern length times text length.
  size_t p = 0, t = 0;
  size_t star_p = std::string::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      const char pc = pattern[p];
      if (pc == '*') {
        star_p = ++p;
        star_t = t;
        continue;
      }
      const size_t tn = char_length(text, t);
      if (pc == '?') {
        ++p;
        t += tn;
        continue;
      }
      if (pc == '[') {
        size_t end = 0;
        const bool hit = set_matches(pattern, p, code_at(text, t), end);
        if (end != 0) {
          if (hit) {
            p = end;
            t += tn;
            continue;
          }
        } else if (text[t] == '[') {  // no closing ']': a plain '['
          ++p;
          ++t;
          continue;
        }
      } else {
        size_t q = p;
        if (pc == '\\' && platform::path_separator == '/' && q + 1 < pattern.size()) ++q;
        if (pattern[q] == text[t]) {
          p = q + 1;
          ++t;
          continue;
        }
      }
    }
    if (star_p == std::string::npos) return false;
    p = star_p;
    t = star_t + char_length(text, star_t);
    star_t = t;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool excluded_by(const std::string& pattern, const std::string& stored_path) {
  std::string slashed = stored_path;
  for (char& c : slashed)
    if (c == internal_separator) c = '/';
  std::string wanted = pattern;
  // On Windows the backslash is a separator, not an escape.
  if (platform::path_separator == '\\')
    for (char& c : wanted)
      if (c == '\\') c = '/';
  while (wanted.size() > 1 && wanted.back() == '/') wanted.pop_back();
  // Stored paths lose a leading separator and "." components: a pattern
  // written like the path as given, or as a problem line shows it
  // ("/usr/share/doc/x", "./src/build"), means that stored path, and only
  // it, not a last component.
  bool anchored = false;
  for (;;) {
    if (wanted.size() > 1 && wanted[0] == '/')
      wanted.erase(0, 1);
    else if (wanted.size() > 2 && wanted.compare(0, 2, "./") == 0)
      wanted.erase(0, 2);
    else
      break;
    anchored = true;
  }
  if (wildcard_match(wanted, slashed)) return true;
  if (anchored) return false;
  const size_t slash = slashed.rfind('/');
  return slash != std::string::npos && wildcard_match(wanted, slashed.substr(slash + 1));
}

}  // namespace zark
