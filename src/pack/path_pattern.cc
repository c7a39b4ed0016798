#include "pack/path_pattern.h"

#include <cstddef>
#include <cstdint>

#include "support/paths.h"
#include "support/platform.h"

namespace zark {

namespace {

// Length of the UTF-8 sequence starting at `text[i]`, at least 1 and never
// past the end.
size_t char_length(const std::string& text, size_t i) {
  const uint8_t lead = static_cast<uint8_t>(text[i]);
  size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  while (n > 1 && i + n > text.size()) --n;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) return k;
  return n;
}

// The code point (or lone byte) at `text[i]` of length `n`.
uint32_t code_at(const std::string& text, size_t i, size_t n) {
  uint32_t c = static_cast<uint8_t>(text[i]);
  if (n == 1) return c;
  c &= 0x3F >> (n - 1);
  for (size_t k = 1; k < n; ++k) c = c << 6 | (static_cast<uint8_t>(text[i + k]) & 0x3F);
  return c;
}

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
    size_t n = char_length(pattern, i);
    const uint32_t low = code_at(pattern, i, n);
    i += n;
    uint32_t high = low;
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      n = char_length(pattern, i + 1);
      high = code_at(pattern, i + 1, n);
      i += 1 + n;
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
        const bool hit = set_matches(pattern, p, code_at(text, t, tn), end);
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
