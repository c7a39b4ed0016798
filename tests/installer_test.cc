// The installer's pieces that need no process: the run and licence records
// both ways, the words of --run, the program's path, the command lines for
// Windows programs and batch files, and the console window's decision.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_handle.h"
#include "archive/install_records.h"
#include "archive/layout.h"
#include "frontend/installer.h"
#include "frontend/shell_words.h"
#include "support/byte_order.h"
#include "support/command_quoting.h"
#include "support/names.h"
#include "archive_test_util.h"
#include "test_util.h"
#include "writer/archive_writer.h"
#include "pack/install_checks.h"

namespace zark {
namespace {

// One string as a run record holds it: a 16-bit big-endian length, then the bytes, so "setup"
// becomes 00 05 and five letters. The length is cast to 16 bits, so an item must stay below 65536
// bytes; the longest here has 9000.
std::string item(const std::string& bytes) {
  std::string out;
  append_be16(out, static_cast<uint16_t>(bytes.size()));
  return out + bytes;
}

TEST(run_record, round_trips_in_every_encoding) {
  run_command run;
  run.program = "bin\\setup.sh";
  // Covers an option, a space, an empty word that must not vanish, a backslash, and Japanese text
  // that all four encodings below can express.
  run.words = {"--quiet", "a b", "", "back\\slash", "\xE6\x97\xA5\xE6\x9C\xAC"};  // the last: 日本
  run.temporary_folder = true;
  for (int encoding : {utf8, ucs4_be, shift_jis, euc_jp}) {
    const std::string body = encode_run_record(run, encoding);
    ASSERT_FALSE(body.empty()) << encoding;
    run_command back;
    ASSERT_EQ(decode_run_record(body, encoding, back), run_record_problem::none) << encoding;
    EXPECT_EQ(back.program, run.program) << encoding;
    EXPECT_EQ(back.words, run.words) << encoding;
    EXPECT_TRUE(back.temporary_folder) << encoding;
  }
}

TEST(run_record, hostile_bodies_are_refused) {
  // The flags byte that opens a body. It is built by count because a plain "\0" literal converted
  // to a string would be empty.
  const std::string flags(1, '\0');
  // A body is the flags, the program, then the words. "Length past the body" announces 9 bytes and
  // has 5; "half a length" leaves one byte where two are needed; six bytes are no whole number of
  // 4-byte UCS-4 units. C0 AF is a two-byte form of "/", C2 9B is U+009B and E2 80 AE is U+202E.
  // The 9000 bytes fit the 16-bit length, so it is the bound on the body that refuses them.
  const struct {
    const char* what;
    std::string body;
    int encoding;
    run_record_problem expected;
  } cases[] = {
      {"empty", "", utf8, run_record_problem::malformed},
      {"flags only", flags, utf8, run_record_problem::malformed},
      {"empty program", flags + item(""), utf8, run_record_problem::malformed},
      {"length past the body", flags + std::string("\x00\x09", 2) + "setup", utf8, run_record_problem::malformed},
      {"half a length", flags + item("setup") + "\x01", utf8, run_record_problem::malformed},
      {"not a whole unit", flags + item(std::string("\0\0\0s\0\0", 6)), ucs4_be, run_record_problem::malformed},
      {"malformed UTF-8", flags + item("set\xFFup"), utf8, run_record_problem::bad_encoding},
      {"overlong UTF-8", flags + item("\xC0\xAF" "setup"), utf8, run_record_problem::bad_encoding},
      {"lone Shift-JIS lead", flags + item("setup\x82"), shift_jis, run_record_problem::bad_encoding},
      {"bell in the program", flags + item("set\aup"), utf8, run_record_problem::controls},
      {"escape in a word", flags + item("setup") + item("\x1B[2J"), utf8, run_record_problem::controls},
      {"C1 control", flags + item("setup") + item("\xC2\x9B"), utf8, run_record_problem::controls},
      {"bidirectional override", flags + item("setup") + item("\xE2\x80\xAE"), utf8, run_record_problem::controls},
      {"body too long", flags + item("setup") + item(std::string(9000, 'a')), utf8, run_record_problem::too_long},
  };
  for (const auto& c : cases) {
    run_command run;
    EXPECT_EQ(decode_run_record(c.body, c.encoding, run), c.expected) << c.what;
  }
  // More words than the bound.
  std::string many = flags + item("setup");
  // The loop includes max_run_words itself, so it appends one word more than the bound; the
  // program does not count as a word.
  for (size_t i = 0; i <= max_run_words; ++i) many += item("w");
  run_command run;
  EXPECT_EQ(decode_run_record(many, utf8, run), run_record_problem::too_long);
}

TEST(run_record, what_the_packer_cannot_store) {
  // The same problems as in decoding, found before anything is encoded. The word refused for
  // Shift-JIS has accented Latin letters that this encoding lacks, though it is valid UTF-8.
  const struct {
    const char* what;
    run_command run;
    int encoding;
    run_record_problem expected;
  } cases[] = {
      {"fits", {"setup.sh", {"a"}, false}, utf8, run_record_problem::none},
      {"no program", {"", {}, false}, utf8, run_record_problem::malformed},
      {"not in Shift-JIS", {"setup.exe", {"\xC3\xA9t\xC3\xA9"}, false}, shift_jis, run_record_problem::bad_encoding},
      {"a control", {"setup.exe", {"a\tb"}, false}, utf8, run_record_problem::controls},
      {"too many words", {"setup", std::vector<std::string>(max_run_words + 1, "w"), false}, utf8,
       run_record_problem::too_long},
      {"too long", {"setup", {std::string(9000, 'w')}, false}, utf8, run_record_problem::too_long},
  };
  for (const auto& c : cases) EXPECT_EQ(run_command_fits(c.run, c.encoding), c.expected) << c.what;
}

// The catalogue carries the records; a damaged run record leaves the
// entries whole and is kept as its problem; a later record replaces an
// earlier one.
TEST(install_records, read_into_the_catalogue) {
  testing::temp_dir dir;
  const run_command run{"d\\setup.sh", {"a b"}, true};
  // The damaged body is a zero flags byte, the length 0x0040 and a single "x": 64 bytes announced,
  // one present. It still sets has_run, so a damaged record can be told from none at all. When a
  // good record follows, the earlier problem must be cleared as well.
  const struct {
    const char* what;
    std::vector<raw_record> records;
    bool has_run;
    run_record_problem problem;
    bool has_licence;
  } cases[] = {
      {"none", {}, false, run_record_problem::none, false},
      {"both", {{archive_record_run, encode_run_record(run, shift_jis), {}},
                {archive_record_licence, encode_licence_record("L\n\xE6\x97\xA5", shift_jis), {}}},
       true, run_record_problem::none, true},
      {"damaged run", {{archive_record_run, std::string("\0\0\x40x", 4), {}}}, true, run_record_problem::malformed,
       false},
      {"later replaces", {{archive_record_run, std::string("\0\0\x40x", 4), {}},
                          {archive_record_run, encode_run_record(run, shift_jis), {}}},
       true, run_record_problem::none, false},
  };
  for (const auto& c : cases) {
    memory_sink sink;
    archive_writer writer(sink, magic_format, shift_jis);
    ASSERT_EQ(writer.begin("", c.records), write_status::ok) << c.what;
    // One entry behind the records: the count of 1 below shows that records are not taken for
    // entries and that a damaged one does not hide what follows.
    writer.add_file(testing::named_at(1600000000, "setup.sh", "d"), std::string("x"));
    testing::write_whole_file(dir.file("a.zar"), sink.bytes);
    archive_handle* handle = nullptr;
    ASSERT_EQ(open_archive(&handle, dir.file("a.zar"), open_read_only), ok) << c.what;
    EXPECT_EQ(handle->entry_count, 1u) << c.what;
    EXPECT_EQ(handle->install.has_run, c.has_run) << c.what;
    EXPECT_EQ(handle->install.run_problem, c.problem) << c.what;
    EXPECT_EQ(handle->install.has_licence, c.has_licence) << c.what;
    // The command is compared only when its record decoded without a problem; for a damaged one
    // the problem alone is checked.
    if (c.has_run && c.problem == run_record_problem::none) {
      EXPECT_EQ(handle->install.run.program, run.program) << c.what;
      EXPECT_EQ(handle->install.run.words, run.words) << c.what;
      EXPECT_TRUE(handle->install.run.temporary_folder) << c.what;
    }
    if (c.has_licence) {
      // Stored as Shift-JIS, the text comes back as UTF-8.
      EXPECT_EQ(handle->install.licence, "L\n\xE6\x97\xA5") << c.what;
    }
    // Closed in each pass, before the next case writes its archive under the same name.
    close_archive(handle);
  }
  // The signature format has no archive header to hold them.
  memory_sink sink;
  archive_writer signature(sink, signature_format);
  EXPECT_EQ(signature.begin("", {{archive_record_run, encode_run_record(run, shift_jis), {}}}),
            write_status::bad_request);
}

TEST(licence_record, round_trips_with_its_lines) {
  // Unlike the words of a run record, a licence may hold control characters such as line breaks.
  // Mixed line ends, the blank line and the backslash must come back byte for byte.
  const std::string text = "Licence\r\n\n  line \\ two\n\xE6\x97\xA5\n";
  for (int encoding : {utf8, ucs4_be, shift_jis, euc_jp})
    EXPECT_EQ(decode_licence_record(encode_licence_record(text, encoding), encoding), text) << encoding;
}

TEST(split_shell_words, as_a_shell_reads_them) {
  // Within double quotes a backslash goes only before a character it escapes, so \$ gives $ while
  // \a stays as it is; within single quotes it is always kept. $HOME and `x` remain plain text,
  // since nothing is expanded. Quoted and bare parts that touch form one word, and a backslash
  // before a line break joins the two lines.
  const struct {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"setup.sh", {"setup.sh"}},
      {"  ./setup.sh   -q\t--x  ", {"./setup.sh", "-q", "--x"}},
      {"a 'b c' \"d e\"", {"a", "b c", "d e"}},
      {"a '' \"\"", {"a", "", ""}},
      {"it\\'s \"say \\\"hi\\\"\" 'no \\ escape'", {"it's", "say \"hi\"", "no \\ escape"}},
      {"\"\\$HOME \\a\" $HOME `x`", {"$HOME \\a", "$HOME", "`x`"}},
      {"a\\ b c'd'e", {"a b", "cde"}},
      {"line\\\ncontinued", {"linecontinued"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words;
    std::string error;
    ASSERT_TRUE(split_shell_words(c.text, words, error)) << c.text << ": " << error;
    EXPECT_EQ(words, c.words) << c.text;
  }
  // In the last text the second quote is escaped, so the quotation never closes. A refusal must
  // also come with a message.
  for (const char* bad : {"'open", "\"open", "end\\", "a \"b\\\""}) {
    std::vector<std::string> words;
    std::string error;
    EXPECT_FALSE(split_shell_words(bad, words, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(normalize_program_path, relative_paths_only) {
  // Accepted paths come out with backslashes, without "./" and doubled separators. A leading
  // separator, a drive letter even without a separator, and ".." are refused, and so is "."
  // because no name is left.
  const struct {
    const char* typed;
    bool accepted;
    const char* path;
  } cases[] = {
      {"setup.sh", true, "setup.sh"},
      {"./bin//setup.sh", true, "bin\\setup.sh"},
      {"bin\\setup.exe", true, "bin\\setup.exe"},
      {"/usr/bin/env", false, ""},
      {"\\setup.exe", false, ""},
      {"C:setup.exe", false, ""},
      {"../setup.sh", false, ""},
      {"bin/../../setup.sh", false, ""},
      {".", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    // Filled beforehand to show that a refusal leaves the caller's string untouched.
    std::string path = "unchanged";
    EXPECT_EQ(normalize_program_path(c.typed, path), c.accepted) << c.typed;
    EXPECT_EQ(path, c.accepted ? std::string(c.path) : std::string("unchanged")) << c.typed;
  }
  // The ending counts in either case, but something must stand before it: ".exe" alone is no
  // program name.
  EXPECT_TRUE(is_windows_program_name("bin\\SETUP.EXE"));
  EXPECT_TRUE(is_windows_program_name("install.cmd"));
  EXPECT_FALSE(is_windows_program_name("setup.sh"));
  EXPECT_FALSE(is_windows_program_name(".exe"));
}

TEST(command_quoting, program_words_read_back_by_the_run_time) {
  const struct {
    const char* word;
    const char* quoted;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"C:\\dir\\", "C:\\dir\\"},
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"tab\there", "\"tab\there\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_program_word(c.word), c.quoted) << c.word;
  EXPECT_EQ(program_command_line("C:\\t\\setup.exe", {"-q", "a b"}), "C:\\t\\setup.exe -q \"a b\"");
}

TEST(command_quoting, batch_words_stay_data) {
  // cmd.exe reads these words first, so an inner quote is doubled instead of escaped with a
  // backslash: "&calc becomes """&calc". Each percent sign turns into %%cd:~,% where the %cd:~,%
  // part expands to nothing and leaves a lone percent sign, so PATH is not looked up. A word that
  // ends in a backslash is quoted even without a space.
  const struct {
    const char* word;
    const char* quoted;
  } cases[] = {
      {"plain-word_1.txt", "plain-word_1.txt"},
      {"C:\\dir\\file", "C:\\dir\\file"},
      {"", "\"\""},
      {"dir\\", "\"dir\\\\\""},
      {"a b", "\"a b\""},
      {"x&calc", "\"x&calc\""},
      {"a|b>c<d^e", "\"a|b>c<d^e\""},
      {"\"&calc", "\"\"\"&calc\""},
      {"\\\"&calc", "\"\\\\\"\"&calc\""},
      {"%PATH%", "\"%%cd:~,%PATH%%cd:~,%\""},
      {"!x!", "\"!x!\""},
      {"(a)", "\"(a)\""},
  };
  for (const auto& c : cases) {
    std::string quoted;
    ASSERT_TRUE(quote_batch_word(c.word, quoted)) << c.word;
    EXPECT_EQ(quoted, c.quoted) << c.word;
  }
  // A line break would end the command line and no quoting can hold it, so the word is refused.
  for (const char* refused : {"a\nb", "a\rb"}) {
    std::string quoted;
    EXPECT_FALSE(quote_batch_word(refused, quoted)) << refused;
  }
  std::string line;
  ASSERT_TRUE(batch_command_line("C:\\Windows\\system32\\cmd.exe", "C:\\my app\\setup.bat", {"a b", "&x"}, line));
  // The outer pair of quotes is for cmd.exe, which strips the first and last quote after /c and
  // must still find those around the path and words. The percent form needs the extensions that
  // /e:on enables, and /v:off keeps !x! literal.
  EXPECT_EQ(line, "C:\\Windows\\system32\\cmd.exe /e:on /v:off /d /c \"\"C:\\my app\\setup.bat\" \"a b\" \"&x\"\"");
  ASSERT_TRUE(batch_command_line("C:\\cmd.exe", "C:\\app\\setup.bat", {}, line));
  EXPECT_EQ(line, "C:\\cmd.exe /e:on /v:off /d /c \"\"C:\\app\\setup.bat\"\"");
  // One word that cannot be quoted fails the whole line.
  EXPECT_FALSE(batch_command_line("C:\\cmd.exe", "C:\\app\\setup.bat", {"two\nlines"}, line));
  EXPECT_TRUE(is_batch_file("SETUP.BAT"));
  EXPECT_TRUE(is_batch_file("x.Cmd"));
  EXPECT_FALSE(is_batch_file("setup.exe"));
  EXPECT_FALSE(is_batch_file("bat"));
}

TEST(waits_for_enter, only_in_a_window_of_its_own) {
  // A count of 1 means that no other process shares the console, so its window would close with
  // the program and take the messages along. The test has to be for exactly 1: a count of 0 does
  // not wait, even when the input is a console.
  const struct {
    unsigned processes;
    bool input_is_console;
    bool quiet;
    bool waits;
  } cases[] = {
      {1, true, false, true},    // Explorer: a console of its own
      {2, true, false, false},   // started from a prompt: cmd.exe shares the console
      {3, true, false, false},
      {1, false, false, false},  // input redirected
      {1, true, true, false},    // q
      {0, false, false, false},  // no console at all (and POSIX)
      {0, true, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(waits_for_enter(c.processes, c.input_is_console, c.quiet), c.waits)
        << c.processes << " " << c.input_is_console << " " << c.quiet;
}

}  // namespace
}  // namespace zark
