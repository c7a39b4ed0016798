// Shell wildcards for leaving paths out of an archive, matched as tar
// matches its exclusion patterns.
#pragma once

#include <string>

namespace zark {

// True when `text` matches the shell wildcard `pattern` whole: `*` any run
// of characters (a separator included), `?` one character, `[...]` one of
// a set with ranges (`[!...]` or `[^...]`: none of them), `\` the next
// character as itself. Characters are UTF-8 sequences, compared as bytes.
// A malformed set (no closing `]`) is taken literally.
bool wildcard_match(const std::string& pattern, const std::string& text);

// True when `pattern` matches the stored path (internal form) or its last
// component. The pattern is written with `/` or the system's separator;
// in the path the separators count as `/`. A pattern that begins with a
// separator or "./", as a given path may, matches the whole stored path
// alone, with those left out as the stored path leaves them out.
bool excluded_by(const std::string& pattern, const std::string& stored_path);

}  // namespace zark
