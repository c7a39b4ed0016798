/*
 * Runs a child program under ptrace, so that the clock starts after exec and the peak memory is
 * read while the ending process still exists, and reduces paired timings to a median ratio. In
 * run_program the child redirects its streams and execs, while the parent resumes it from stop to
 * stop until wait4 reports its end. Failures seen by the parent go through fail, which ends the
 * whole benchmark.
 */
#include "bench_util.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace zark::bench {

namespace {

// Gives 0 when the file or the line is absent. atol skips the blanks and stops at the unit, so
// "VmHWM:    5120 kB" gives 5120.
long peak_kib_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 6, "VmHWM:") == 0) return std::atol(line.c_str() + 6);
  return 0;
}

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

}  // namespace

void fail(const std::string& what) {
  std::fprintf(stderr, "benchmark: %s\n", what.c_str());
  std::exit(1);
}

run_figures run_program(const std::vector<std::string>& argv, const std::string& directory,
                        const std::string& output) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = output.empty() ? open("/dev/null", O_WRONLY)
                                   : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("/dev/null", O_WRONLY);
    // chdir follows the opens, so a relative output path is resolved from the caller's directory.
    // _exit leaves the stdio buffers inherited from the parent unflushed.
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(directory.c_str()) != 0 || ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
      _exit(127);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  // The child stops once the program is loaded.
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) fail("cannot run " + argv[0]);
  // PTRACE_O_EXITKILL kills the child if the benchmark ends first, for instance through fail.
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
  const auto start = std::chrono::steady_clock::now();
  ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  run_figures figures;
  rusage usage{};
  for (;;) {
    if (wait4(pid, &status, 0, &usage) != pid) fail("wait4");
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    long signal = WSTOPSIG(status);
    if (signal == SIGTRAP) {
      // An event stop carries its event number above bit 15 of the status. SIGTRAP is not passed
      // on; other signals are delivered by the PTRACE_CONT below.
      if ((status >> 16) == PTRACE_EVENT_EXIT) figures.peak_kib = peak_kib_of(pid);
      signal = 0;
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(signal));
  }
  figures.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  figures.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(argv[0] + " failed");
  return figures;
}

double median_of_ratios(const std::vector<double>& numerators, const std::vector<double>& denominators) {
  std::vector<double> r;
  for (size_t i = 0; i < numerators.size() && i < denominators.size(); ++i) r.push_back(numerators[i] / denominators[i]);
  if (r.empty()) return 0;
  std::sort(r.begin(), r.end());
  // An even count averages the middle two: 1, 2, 4, 10 gives 3.
  return r.size() % 2 == 1 ? r[r.size() / 2] : (r[r.size() / 2 - 1] + r[r.size() / 2]) / 2;
}

}  // namespace zark::bench
