// Running another program for a benchmark and measuring it.
#pragma once

#include <string>
#include <vector>

namespace zark::bench {

struct run_figures {
  double wall_seconds = 0;  // from the program's start (after exec) to its end
  double cpu_seconds = 0;   // user + system time of the program
  long peak_kib = 0;        // its peak resident set
};

// Runs `argv` (searched on the PATH) in `directory`, standard input from
// /dev/null, standard output into `output` (discarded when empty), standard
// error discarded. Ends the benchmark with a message when the program
// cannot be run or does not exit with status 0.
//
// The peak is read from the program's own status as it exits: the rusage
// of a child also counts the memory of the process it was forked from.
run_figures run_program(const std::vector<std::string>& argv, const std::string& directory,
                        const std::string& output = std::string());

// The median over i of numerators[i] / denominators[i]: with the times of
// two programs run in turn, how much faster one ran than the other in the
// same round. 0 when there is none.
double median_of_ratios(const std::vector<double>& numerators, const std::vector<double>& denominators);

[[noreturn]] void fail(const std::string& what);

}  // namespace zark::bench
