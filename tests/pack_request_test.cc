#include "pack/pack_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/layout.h"
#include "pack/pack_plan.h"
#include "support/names.h"

namespace zark {
namespace {

// What apply_create_choices decided, in one comparable line.
std::string describe(const pack_options& o) {
  std::string s = o.format == signature_format ? "signature" : "magic";
  s += o.encoding_by_names ? " names" : " enc=" + std::to_string(o.name_encoding);
  s += o.store ? " store" : o.method == method_lzma ? " lzma" : " zar";
  s += " -" + std::to_string(o.level);
  s += o.windows_names ? " windows-names" : "";
  s += o.walk.keep_links ? " links" : " copies";
  s += o.stub_must_be == stub_kind::windows_pe ? " pe" : o.stub_must_be == stub_kind::linux_elf ? " elf" : " any";
  return s;
}

TEST(pack_request, decisions) {
  const auto windows = pack_target::for_windows, linux_target = pack_target::for_linux;
  const struct {
    create_choices choices;
    std::string decided;  // empty when the choices are refused
  } cases[] = {
      // The defaults of each target, with and without a stub.
      {{windows, false, {}, {}, {}, {}}, "magic names lzma -6 windows-names copies pe"},
      {{linux_target, false, {}, {}, {}, {}}, "magic enc=1 lzma -6 links elf"},
      {{windows, true, {}, {}, {}, {}}, "magic names zar -6 windows-names copies any"},
      {{linux_target, true, {}, {}, {}, {}}, "magic enc=1 zar -6 links any"},
      // A given encoding, method and level.
      {{windows, false, euc_jp, {}, pack_method::store, {}}, "magic enc=18 store -6 windows-names copies pe"},
      {{linux_target, false, ucs4_be, magic_format, pack_method::zar, 0}, "magic enc=2 zar -0 links elf"},
      {{linux_target, true, shift_jis, {}, pack_method::lzma, 9}, "magic enc=17 lzma -9 links any"},
      // The signature layout holds Shift-JIS names only.
      {{windows, false, {}, signature_format, {}, {}}, "signature enc=17 lzma -6 windows-names copies pe"},
      {{linux_target, true, shift_jis, signature_format, {}, 3}, "signature enc=17 zar -3 links any"},
      {{linux_target, false, utf8, signature_format, {}, {}}, ""},
      {{windows, false, euc_jp, signature_format, {}, {}}, ""},
  };
  for (const auto& c : cases) {
    pack_options options;
    const request_problem problem = apply_create_choices(c.choices, options);
    if (c.decided.empty()) {
      EXPECT_EQ(problem, request_problem::layout_needs_its_encoding) << describe(options);
    } else {
      EXPECT_EQ(problem, request_problem::none) << c.decided;
      EXPECT_EQ(describe(options), c.decided);
    }
  }
}

TEST(pack_request, encoding_chosen_by_names) {
  source_item plain, japanese, accented;
  plain.stored_path = "dir\\a.txt";
  japanese.stored_path = "\xE6\x97\xA5\xE6\x9C\xAC.txt";  // fits Shift-JIS
  accented.stored_path = "caf\xC3\xA9.txt";               // does not
  pack_options by_names;
  apply_create_choices(create_choices{}, by_names);
  pack_options licence_outside = by_names;
  licence_outside.licence = "caf\xC3\xA9";
  pack_options given = by_names;
  given.encoding_by_names = false;
  given.name_encoding = euc_jp;
  pack_options signature = given;
  signature.format = signature_format;
  const struct {
    const pack_options* options;
    std::vector<source_item> items;
    int encoding;
  } cases[] = {
      {&by_names, {}, shift_jis},
      {&by_names, {plain, japanese}, shift_jis},
      {&by_names, {plain, accented, japanese}, utf8},
      {&licence_outside, {plain}, utf8},
      {&given, {accented}, euc_jp},
      {&signature, {accented}, shift_jis},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    EXPECT_EQ(plan_pack(*cases[i].options, cases[i].items).name_encoding, cases[i].encoding) << "case " << i;
}

}  // namespace
}  // namespace zark
