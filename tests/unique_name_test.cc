#include "support/unique_name.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "support/process.h"

namespace zark {
namespace {

// The names tried, and what the system says of each: taken names are
// passed over, any other failure ends the search, and the reason of the
// last try comes back with an empty name.
TEST(make_unique_name, TriesUntilANameIsFree) {
  const struct {
    std::vector<int> results;  // per try: 0 made, else the errno value
    unsigned attempts;
    std::string name;
    int reason;
    size_t tries;
  } cases[] = {
      {{0}, 5, "n0", 0, 1},
      {{EEXIST, EEXIST, 0}, 5, "n2", 0, 3},
      {{EEXIST, EACCES, 0}, 5, "", EACCES, 2},
      {{EEXIST, EEXIST, EEXIST}, 3, "", EEXIST, 3},
      {{ENOSPC}, 5, "", ENOSPC, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> tried;
    const unique_name made = make_unique_name(
        c.attempts, [](unsigned attempt) { return "n" + std::to_string(attempt); },
        [&](const std::string& name) {
          const int result = c.results[tried.size()];
          tried.push_back(name);
          errno = result;
          return result == 0;
        });
    EXPECT_EQ(made.name, c.name);
    EXPECT_EQ(made.reason, c.reason);
    EXPECT_EQ(tried.size(), c.tries);
  }
}

// A run's temporary names go on numbering from one use to the next, a
// name taken by something else is passed over, and two kinds are numbered
// apart.
TEST(temporary_names, NumberedAcrossTheRun) {
  const std::string pid = std::to_string(process_id());
  temporary_names files;
  temporary_names links("l");
  std::set<std::string> taken = {".zark-" + pid + "-1.tmp"};
  auto make = [&taken](const std::string& name) {
    if (!taken.insert(name).second) {
      errno = EEXIST;
      return false;
    }
    return true;
  };
  EXPECT_EQ(files.make(make).name, ".zark-" + pid + "-0.tmp");
  EXPECT_EQ(files.make(make).name, ".zark-" + pid + "-2.tmp");
  EXPECT_EQ(links.make(make).name, ".zark-" + pid + "-l0.tmp");
  EXPECT_EQ(files.make(make).name, ".zark-" + pid + "-3.tmp");
}

}  // namespace
}  // namespace zark
