#include "frontend/zark_console.h"

#include <gtest/gtest.h>

#include <string>

namespace zark {
namespace {

// The first lines of a run are shown, the rest counted in one closing line.
TEST(line_cap, shows_the_first_lines_then_counts_the_rest) {
  const struct {
    size_t most;
    size_t lines;
    size_t shown;
    std::string closing;  // with " warnings" after the count
  } cases[] = {
      {50, 0, 0, ""},
      {50, 1, 1, ""},
      {50, 50, 50, ""},
      {50, 51, 50, "zark: and 1 more warnings\n"},
      {50, 175, 50, "zark: and 125 more warnings\n"},
      {2, 3, 2, "zark: and 1 more warnings\n"},
  };
  for (const auto& c : cases) {
    line_cap cap(c.most);
    size_t shown = 0;
    for (size_t i = 0; i < c.lines; ++i) shown += cap.admit() ? 1 : 0;
    EXPECT_EQ(shown, c.shown) << c.lines;
    EXPECT_EQ(cap.left_out(), c.lines - c.shown) << c.lines;
    EXPECT_EQ(cap.more_line(" warnings"), c.closing) << c.lines;
  }
  line_cap problems;
  for (int i = 0; i < 53; ++i) problems.admit();
  EXPECT_EQ(problems.more_line(), "zark: and 3 more\n");
}

}  // namespace
}  // namespace zark
