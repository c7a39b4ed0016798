// Making something under a name that nothing holds yet, beside the name it
// is meant for: the files and links an extraction writes before it moves
// them over their names, and the packer's output while it is written.
// Nothing that exists is ever opened: a taken name moves on to the next.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

namespace zark {

// What make_unique_name made: its name, or an empty name and the system's
// reason (an errno value) why the last try failed.
struct unique_name {
  std::string name;
  int reason = 0;
};

// Tries the names name_of(0), name_of(1), ... with `make`, which makes
// something under the name it is given without opening what exists (false,
// with errno set, when it cannot), and goes on only while a name is taken
// (EEXIST), `attempts` times at most.
template <class NameOf, class Make>
unique_name make_unique_name(unsigned attempts, NameOf name_of, Make make) {
  unique_name made;
  for (unsigned attempt = 0; attempt < attempts; ++attempt) {
    std::string name = name_of(attempt);
    if (make(name)) {
      made.name = std::move(name);
      made.reason = 0;
      return made;
    }
    made.reason = errno;
    if (made.reason != EEXIST) break;
  }
  return made;
}

// The temporary names of one kind that a run makes: ".zark-PID-" + tag +
// N + ".tmp", where the process id keeps the runs of two processes apart
// and the counter, which the run owns, the names of one run.
class temporary_names {
 public:
  explicit temporary_names(const char* tag = "") : tag_(tag) {}

  // Makes something under the run's next free name with `make`, as
  // make_unique_name does.
  template <class Make>
  unique_name make(Make make) {
    return make_unique_name(attempts, [this](unsigned) { return next(); }, make);
  }

  static constexpr unsigned attempts = 100;

 private:
  std::string next();

  const char* tag_;
  uint32_t counter_ = 0;
};

}  // namespace zark
