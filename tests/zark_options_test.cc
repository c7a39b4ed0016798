/*
 * Runs parse_zark_options over a table of argument lists and checks either the options it fills in
 * or the message it reports. The options are not compared field by field: the describe() overloads
 * flatten them into one line of text, which a row states as a plain string. The outermost overload
 * writes the command word and then calls the one for the record that command uses. Parts print in
 * a fixed order, so a row shows what its arguments set, not the order in which the flags came.
 */
#include "frontend/zark_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/names.h"

namespace zark {
namespace {

const char* command_name(zark_command command) {
  // There is no default label, so a compiler that checks switches over enums can point out a
  // command added without a word here.
  switch (command) {
    case zark_command::help: return "help";
    case zark_command::version: return "version";
    case zark_command::create: return "create";
    case zark_command::list: return "list";
    case zark_command::test: return "test";
    case zark_command::extract: return "extract";
  }
  return "?";
}

// The choices of create that differ from their defaults, in one line.
std::string describe(const create_choices& c) {
  // Each part starts with a space, so parts join without a separator and a record with no choice
  // made gives an empty string.
  std::string s;
  if (c.target == pack_target::for_linux) s += " linux";
  if (c.plain) s += " plain";
  // Tested for presence, not value, so an encoding numbered 0 would still print. The rows expect
  // 17 for sjis and 18 for eucjp.
  if (c.name_encoding) s += " enc=" + std::to_string(*c.name_encoding);
  if (c.format) s += *c.format == signature_format ? " signature" : " magic";
  // A method that is neither zar nor lzma prints as store.
  if (c.method)
    s += *c.method == pack_method::zar ? " zar" : *c.method == pack_method::lzma ? " lzma" : " store";
  // --fast and --best have no words of their own; the rows expect -1 and -9 for them.
  if (c.level) s += " -" + std::to_string(*c.level);
  return s;
}

std::string describe(const create_options& c) {
  std::string s = " out=" + c.output + describe(c.choices);
  // A non-empty list marks a --files-from source, otherwise it is a PATH. Before the bar stands
  // the folder that -C had set at that point: -C d, a, -C e, b gives [d|a] [d/e|b], and -C /abs
  // then replaces the folder instead of extending it.
  for (const path_source& source : c.sources)
    s += source.list.empty() ? " [" + source.directory + "|" + source.path + "]"
                             : " list[" + source.directory + "|" + source.list + "]";
  for (const std::string& pattern : c.pack.walk.exclude) s += " x=" + pattern;
  if (!c.stub.empty()) s += " stub=" + c.stub;
  if (!c.licence_file.empty()) s += " licence=" + c.licence_file;
  // Prints the program without its arguments: --run "./go x" with --temp reads run=./go+temp.
  if (c.pack.run) s += " run=" + c.pack.run->program + (c.pack.run->temporary_folder ? "+temp" : "");
  if (c.pack.replace_any_output) s += " force";
  if (c.pack.walk.follow_links) s += " follow";
  if (c.null_lists) s += " null";
  if (c.verbose) s += " v";
  if (c.quiet) s += " q";
  return s;
}

// The space after the archive is written even when no letter follows, so --threads=12 expects two
// spaces before T12. Letters come in this function's order: -qfye with --accept-license reads
// eqyfa.
std::string describe(const read_options& r) {
  const command_options& o = r.command;
  std::string s = " file=" + r.archive + " ";
  if (o.verbose) s += 'v';
  // Inverted: the e appears when pathnames are switched off.
  if (!o.use_pathnames) s += 'e';
  if (o.quiet) s += 'q';
  if (o.assume_yes) s += 'y';
  if (o.force) s += 'f';
  if (o.accept_licence) s += 'a';
  // No space goes before w=, so it runs on from the letters, as in eqyfaw=out.
  if (o.use_directory) s += "w=" + o.extract_directory;
  return s;
}

// The command, its record, and -T when given: one comparable line.
std::string describe(const zark_options& o) {
  std::string s = command_name(o.command);
  if (o.command == zark_command::create) s += describe(o.create);
  // help and version print the bare word, so create --bogus -h compares as plain help.
  if (o.command == zark_command::list || o.command == zark_command::test || o.command == zark_command::extract)
    s += describe(o.read);
  // An explicit -T 0 prints the same as no -T at all.
  if (o.threads != 0) s += " T" + std::to_string(o.threads);
  return s;
}

// Expected folders pass through from_system_path, so the rows do not fix which separator the
// parsed folder holds.
std::string sep(const std::string& path) { return from_system_path(path); }

// Each row fills exactly one of parsed and problem, and the loop relies on it: an empty problem
// means the parse must succeed.
TEST(zark_options, grammar) {
  const struct {
    // The command comes first, without a program name before it; an empty list is a run with no
    // command.
    std::vector<std::string> args;
    std::string parsed;   // as describe() writes it; empty for a usage error
    std::string problem;  // the usage error
  } cases[] = {
      // Commands, help and version.
      {{}, "", "no command given"},
      {{"pack"}, "", "unknown command pack"},
      {{"--help"}, "help", ""},
      {{"help"}, "help", ""},
      {{"-h"}, "help", ""},
      {{"--version"}, "version", ""},
      {{"create", "--bogus", "-h"}, "help", ""},
      {{"extract", "-qh", "a"}, "help", ""},
      {{"list", "--", "-h"}, "list file=-h ", ""},
      // list, test and extract: FILE, extract's DIR, the letters.
      {{"list", "-v", "a.exe"}, "list file=a.exe v", ""},
      {{"test", "-qfT1", "a.exe"}, "test file=a.exe qf T1", ""},
      {{"test", "--threads=12", "a.exe"}, "test file=a.exe  T12", ""},
      {{"extract", "-qfye", "--accept-license", "a.exe", "out"}, "extract file=a.exe eqyfaw=out", ""},
      {{"extract", "a.exe", "a=b"}, "extract file=a.exe w=a=b", ""},
      {{"extract", "a.exe", "w=x"}, "extract file=a.exe w=w=x", ""},
      {{"extract", "--", "-a.exe", "-"}, "extract file=-a.exe w=-", ""},
      {{"extract", "a", "b", "c"}, "", "extract takes FILE [DIR]"},
      {{"test", "a", "b"}, "", "test takes FILE"},
      {{"list"}, "", "list takes FILE"},
      {{"list", "-y", "a"}, "", "option -y does not go with list"},
      {{"test", "-vq", "a"}, "", "option -v does not go with test"},
      {{"extract", "--bogus", "a"}, "", "unknown option --bogus"},
      {{"extract", "-T", "x", "a"}, "", "the thread count must be a number from 0 (every processor) up"},
      {{"extract", "a", "-T"}, "", "-T needs a value"},
      // create: OUT, PATHs, -C and lists in order.
      {{"create", "out", "a", "b"}, "create out=out [|a] [|b]", ""},
      {{"create", "-C", "d", "out", "a", "-C", "e", "b", "--files-from", "l", "-C", "/abs", "c"},
       "create out=out [" + sep("d") + "|a] [" + sep("d/e") + "|b] list[" + sep("d/e") + "|l] [" + sep("/abs") +
           "|c]",
       ""},
      {{"create", "--", "-out", "-"}, "create out=-out [|-]", ""},
      // create: the choices, long forms with "=", letters combined.
      {{"create", "--target=linux", "--encoding", "eucjp", "--store", "o", "a"}, "create out=o linux enc=18 store [|a]",
       ""},
      {{"create", "--plain", "-m", "lzma", "-9", "o", "a"}, "create out=o plain lzma -9 [|a]", ""},
      {{"create", "-mzar", "--fast", "--format", "signature", "o", "a"}, "create out=o signature zar -1 [|a]", ""},
      {{"create", "-qv0", "--best", "o", "a"}, "create out=o -9 [|a] v q", ""},
      {{"create", "--encoding", "sjis", "--format=magic", "o", "a"}, "create out=o enc=17 magic [|a]", ""},
      {{"create", "--exclude", "*.o", "--follow-links", "-f", "--null", "--files-from", "-", "o"},
       "create out=o list[|-] x=*.o force follow null", ""},
      {{"create", "--stub", "s.exe", "--license", "l.txt", "--temp", "--run", "./go x", "o", "a"},
       "create out=o [|a] stub=s.exe licence=l.txt run=./go+temp", ""},
      // create's usage errors.
      {{"create", "--plain"}, "", "create needs OUT and the paths to pack"},
      {{"create", "--plain", "out.zark"}, "", "create needs at least one PATH to pack after OUT"},
      {{"create", "-qx", "o", "a"}, "", "unknown option -x"},
      {{"create", "-C"}, "", "-C needs a value"},
      {{"create", "-C", "", "o", "a"}, "", "-C takes a folder"},
      {{"create", "--exclude=", "o", "a"}, "", "--exclude takes a pattern"},
      {{"create", "--plain=1", "o", "a"}, "", "--plain takes no value"},
      {{"create", "--encoding", "latin1", "o", "a"}, "", "--encoding takes utf8, ucs4, sjis or eucjp"},
      {{"create", "--target", "macos", "o", "a"}, "", "--target takes windows or linux"},
      {{"create", "--format", "zip", "o", "a"}, "", "--format takes magic or signature"},
      {{"create", "--method", "gzip", "o", "a"}, "", "--method takes zar, lzma or store"},
      {{"create", "-y", "o", "a"}, "", "option -y does not go with create"},
      {{"create", "--plain", "--stub", "s", "o", "a"}, "", "--plain and --stub do not go together"},
      {{"create", "--temp", "o", "a"}, "", "--temp needs --run: it is where the program runs"},
      {{"create", "--format", "signature", "--encoding", "utf8", "o", "a"},
       "",
       "the signature format stores names in Shift-JIS only (--encoding sjis)"},
      // The first problem in the order given wins.
      {{"create", "--target", "x", "--format", "y", "o", "a"}, "", "--target takes windows or linux"},
  };
  for (const auto& c : cases) {
    std::string joined;
    // Brackets keep an empty argument visible in the failure text, as in [create] [-C] [] [o] [a].
    for (const std::string& a : c.args) joined += " [" + a + "]";
    // Fresh for each row, so nothing set by one parse reaches the next comparison.
    zark_options options;
    std::string problem;
    const bool parsed = parse_zark_options(c.args, options, problem);
    EXPECT_EQ(parsed, c.problem.empty()) << joined;
    // Checked on success too, where the message must still be empty.
    EXPECT_EQ(problem, c.problem) << joined;
    if (parsed) {
      // After a failed parse the options are not looked at, so this test leaves open what they
      // hold then.
      EXPECT_EQ(describe(options), c.parsed) << joined;
    }
  }
}

}  // namespace
}  // namespace zark
