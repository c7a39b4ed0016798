#include "frontend/command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace zark {
namespace {

const char* handler_name(command_handler handler) {
  if (handler == nullptr) return "none";
  if (handler == &extract_command) return "extract";
  if (handler == &test_command) return "test";
  if (handler == &list_command) return "list";
  return "unknown";
}

// The options in one comparable line: letters for the flags that differ
// from the defaults, then the directory.
std::string describe(const command_options& o) {
  std::string s;
  if (o.verbose) s += 'v';
  if (!o.use_pathnames) s += 'e';
  if (o.quiet) s += 'q';
  if (o.assume_yes) s += 'y';
  if (o.force) s += 'f';
  if (o.use_directory) s += 'w';
  return s + " dir=[" + o.extract_directory + "]";
}

TEST(choose_command, arguments) {
  const struct {
    std::string argument;
    command_handler handler;
    std::string options;  // as describe() writes them
  } cases[] = {
      {"", &extract_command, " dir=[]"},
      {"e", &extract_command, " dir=[]"},
      {"E", &extract_command, " dir=[]"},
      {"x", &extract_command, " dir=[]"},
      {"X", &extract_command, " dir=[]"},
      {"ex", &extract_command, " dir=[]"},
      {"xx", &extract_command, " dir=[]"},
      {"ee", &extract_command, "e dir=[]"},
      {"xe", &extract_command, "e dir=[]"},
      {"eQ", &extract_command, "q dir=[]"},
      {"eq", &extract_command, "q dir=[]"},
      {"EEQYFW", &extract_command, "eqyfw dir=[]"},
      {"ewqqyy", &extract_command, "qyw dir=[]"},
      {"T", &test_command, " dir=[]"},
      {"t", &test_command, " dir=[]"},
      {"tq", &test_command, "q dir=[]"},
      {"tQF", &test_command, "qf dir=[]"},
      {"l", &list_command, " dir=[]"},
      {"lv", &list_command, "v dir=[]"},
      {"LV", &list_command, "v dir=[]"},
      {"lvv", &list_command, "v dir=[]"},
      // Letters another command accepts are refused.
      {"tv", nullptr, " dir=[]"},
      {"lq", nullptr, " dir=[]"},
      {"tw", nullptr, " dir=[]"},
      {"le", nullptr, " dir=[]"},
      // First characters that choose no command.
      {"a", nullptr, " dir=[]"},
      {"?", nullptr, " dir=[]"},
      {"-e", nullptr, " dir=[]"},
      {"\xC3\xA9", nullptr, " dir=[]"},
      // The text after the last "=" is the directory, whatever the command;
      // the letter w alone decides whether it is used.
      {"ef=", &extract_command, "f dir=[]"},
      {"ew=D:\\out", &extract_command, "w dir=[D:\\out]"},
      {"e=D:\\out", &extract_command, " dir=[D:\\out]"},
      {"ew", &extract_command, "w dir=[]"},
      {"t=D:\\out", &test_command, " dir=[D:\\out]"},
      {"l=x", &list_command, " dir=[x]"},
      {"w=D:\\out", nullptr, " dir=[D:\\out]"},
      // Nothing left before the last "=": no command, but the directory
      // was recorded before the cut.
      {"=", nullptr, " dir=[]"},
      {"=D:\\out", nullptr, " dir=[D:\\out]"},
      // Only the last "=" splits: the letters "w=a" are parsed, "w" takes
      // effect and "=" is refused.
      {"ew=a=b", nullptr, "w dir=[b]"},
      {"ew=a=", nullptr, "w dir=[]"},
      // Effects made before a refused letter stay.
      {"eqz", nullptr, "q dir=[]"},
      {"tqfv", nullptr, "qf dir=[]"},
  };
  for (const auto& c : cases) {
    command_options options;
    const command_handler handler = choose_command(c.argument, options);
    EXPECT_STREQ(handler_name(handler), handler_name(c.handler)) << "argument [" << c.argument << "]";
    EXPECT_EQ(describe(options), c.options) << "argument [" << c.argument << "]";
  }
}

TEST(choose_command, directory_keeps_its_text) {
  // Slashes, blanks and non-ASCII bytes all belong to the directory; the
  // case is kept.
  const struct {
    std::string argument;
    std::string directory;
  } cases[] = {
      {"ew=C:\\My Files\\Out", "C:\\My Files\\Out"},
      {"ew=a/b", "a/b"},
      {"ew=\xE3\x81\x82", "\xE3\x81\x82"},
  };
  for (const auto& c : cases) {
    command_options options;
    EXPECT_EQ(choose_command(c.argument, options), &extract_command) << c.argument;
    EXPECT_EQ(options.extract_directory, c.directory) << c.argument;
  }
}

TEST(parse_option_letters, applies_letters_until_one_is_refused) {
  {
    command_options options;
    EXPECT_TRUE(parse_option_letters("", "", options));
    EXPECT_EQ(describe(options), " dir=[]");
  }
  {
    command_options options;
    EXPECT_TRUE(parse_option_letters("VeQyFwx", "vxeqyfw", options));
    EXPECT_EQ(describe(options), "veqyfw dir=[]");
  }
  {
    // The letter is looked up lower-cased; 'v' comes after the refusal and
    // is never applied.
    command_options options;
    EXPECT_FALSE(parse_option_letters("qYv", "qfv", options));
    EXPECT_EQ(describe(options), "q dir=[]");
  }
  {
    // Only letters of the allowed text are accepted, even known ones.
    command_options options;
    EXPECT_FALSE(parse_option_letters("e", "qf", options));
    EXPECT_TRUE(options.use_pathnames);
  }
}

}  // namespace
}  // namespace zark

namespace zark {
namespace {

// The letters of an installer's archive: n extracts only, a accepts the
// licence; extraction takes them only when the archive adds them.
TEST(choose_command, installer_letters) {
  const struct {
    const char* argument;
    const char* extra;
    bool valid;
    bool no_run;
    bool accept;
  } cases[] = {
      {"en", "", false, false, false},  {"ea", "", false, false, false},  {"en", "n", true, true, false},
      {"xa", "na", true, false, true},  {"eqyna", "na", true, true, true}, {"ea", "n", false, false, false},
      {"tn", "na", false, false, false}, {"lva", "na", false, false, false},
  };
  for (const auto& c : cases) {
    command_options options;
    const command_handler handler = choose_command(c.argument, options, c.extra);
    EXPECT_EQ(handler != nullptr, c.valid) << c.argument << " " << c.extra;
    if (handler == nullptr) continue;
    EXPECT_EQ(handler, &extract_command) << c.argument;
    EXPECT_EQ(options.no_run, c.no_run) << c.argument;
    EXPECT_EQ(options.accept_licence, c.accept) << c.argument;
  }
}

}  // namespace
}  // namespace zark
