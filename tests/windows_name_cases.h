// Names Windows cannot create, with what makes each so: the one table that
// the shared rules' test, the packer's and the extractor's tests all read.
#pragma once

namespace zark {

struct windows_name_case {
  const char* name;  // one component, UTF-8
  bool device;       // a device name whatever its extension
  bool reserved;     // holds one of <>:"|?*
  bool dropped_end;  // ends in a dot or a space
};

// clang-format off
constexpr windows_name_case windows_name_cases[] = {
    {"plain.txt", false, false, false},     {"CON", true, false, false},
    {"con.txt", true, false, false},        {"Nul.tar.gz", true, false, false},
    {"aux", true, false, false},            {"PRN .log", true, false, false},
    {"COM1", true, false, false},           {"lpt9.log", true, false, false},
    {"COM0", false, false, false},          {"CONSOLE", false, false, false},
    {"LPT10", false, false, false},         {"conin$", true, false, false},
    {"CONOUT$.txt", true, false, false},    {"COM\xC2\xB9", true, false, false},
    {"lpt\xC2\xB3.txt", true, false, false}, {"COM\xC2\xB2", true, false, false},
    {"COM\xC2\xB4", false, false, false},   {"C\xC2\xB9N", false, false, false},
    {"COM\xC2", false, false, false},       {"COM\xC2\xB9\xC2\xB9", false, false, false},
    {".hidden", false, false, false},       {"a.b", false, false, false},
    {"q?mark", false, true, false},         {"a<b>c", false, true, false},
    {"p|q", false, true, false},            {"say\"", false, true, false},
    {"star*", false, true, false},          {"drive:", false, true, false},
    {"trail.", false, false, true},         {"trail ", false, false, true},
    {"nul.", true, false, true},            {"CON ", true, false, true},
};
// clang-format on

}  // namespace zark
