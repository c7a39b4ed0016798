// Takes arbitrary bytes as a whole archive file, extracts it (quiet, no
// questions, going on after errors) into a fresh directory and tests it,
// once with the routes the decider picks on three threads and once on the
// plain route alone (one thread). Any result is fine; a crash, a sanitizer
// report, a hang, a file that appears outside the target directory, or a
// difference between the two runs in their results, reports or files is
// not.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "archive/archive_handle.h"
#include "frontend/commands.h"
#include "scratch.h"
#include "support/names.h"

namespace {

namespace fs = std::filesystem;

// Largest file an input may make; keeps reserves of up to 4 GiB and
// highly compressed entries cheap.
constexpr rlim_t max_output_file = 4 << 20;

// The target lies a few levels below the root, so that a path climbing out
// of it lands where the check below sees it.
constexpr const char* target_below_root = "up3/up2/up1/box";

struct scratch_places {
  std::string root;  // holds the archive and the levels down to the target
  fuzz_scratch::input_file* archive = nullptr;
  std::string target;
  std::string target_internal;  // the target in the internal form
  std::FILE* sink = nullptr;    // stands in for stdout and stderr: the reports
};

// Made once and never destroyed, so that the clean-up at exit can use it.
const scratch_places& places() {
  static const scratch_places* const p = [] {
    auto* made_ptr = new scratch_places;
    scratch_places& made = *made_ptr;
    made.root = fuzz_scratch::folder("extract_fuzz");
    fs::remove_all(made.root);
    fs::create_directories(made.root);
    made.archive = new fuzz_scratch::input_file(made.root + "/archive");
    made.target = made.root + "/" + target_below_root;
    made.target_internal = zark::from_system_path(made.target);
    made.sink = std::tmpfile();
    if (made.sink == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(places().root, ignored);
    });
    // A write past the file size limit fails instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);
    return made_ptr;
  }();
  return *p;
}

// Removes the target even where an entry made a directory read-only.
void remove_target(const std::string& target) {
  std::error_code ignored;
  // Most inputs leave nothing read-only: only when removing fails are the
  // folders made writable first.
  fs::remove_all(target, ignored);
  if (!ignored) return;
  for (auto it = fs::recursive_directory_iterator(target, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    if (it->is_directory(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(target, ignored);
}

// True when the root holds anything besides the archive, the target and
// the levels above it.
bool wrote_outside(const scratch_places& p) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(p.root, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const std::string relative = it->path().lexically_relative(p.root).string();
    if (relative == "archive") continue;
    if (relative == target_below_root) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string levels = target_below_root;
    if (levels.compare(0, relative.size() + 1, relative + "/") != 0) return true;
  }
  return static_cast<bool>(error);
}

// What one run showed: the commands' results, their reports and the files
// they left (each path below the target with its permissions and bytes).
struct run_record {
  bool extracted = false;
  bool tested = false;
  std::string reports;
  std::map<std::string, std::string> files;

  bool operator==(const run_record& o) const {
    return extracted == o.extracted && tested == o.tested && reports == o.reports && files == o.files;
  }
};

std::string read_sink(std::FILE* sink) {
  std::fflush(sink);
  std::string text;
  std::rewind(sink);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, sink)) > 0) text.append(buffer, n);
  std::rewind(sink);
  if (ftruncate(fileno(sink), 0) != 0) std::abort();
  return text;
}

std::map<std::string, std::string> files_below(const std::string& target) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(target, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const fs::file_status status = it->symlink_status(error);
    std::string& shown = files[it->path().lexically_relative(target).string()];
    shown = std::to_string(static_cast<int>(status.type())) + " " +
            std::to_string(static_cast<unsigned>(status.permissions())) + "\n";
    if (status.type() == fs::file_type::regular) {
      std::FILE* f = std::fopen(it->path().c_str(), "rb");
      if (f == nullptr) continue;
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) shown.append(buffer, n);
      std::fclose(f);
    }
  }
  return files;
}

// Extracts and tests the archive with `workers`, then removes the target.
run_record run_with(const scratch_places& p, zark::archive_handle& archive, zark::worker_context& workers) {
  zark::command_options options;
  options.quiet = true;
  options.assume_yes = true;
  options.force = true;
  options.use_directory = true;
  options.extract_directory = p.target_internal;

  rlimit saved_limit;
  getrlimit(RLIMIT_FSIZE, &saved_limit);
  rlimit limit = saved_limit;
  limit.rlim_cur = max_output_file;
  setrlimit(RLIMIT_FSIZE, &limit);
  // The reports go to the sink, to be compared.
  std::FILE* const saved_out = stdout;
  std::FILE* const saved_err = stderr;
  stdout = p.sink;
  stderr = p.sink;
  run_record run;
  run.extracted = zark::extract_command(archive, options, workers);
  run.files = files_below(p.target);
  run.tested = zark::test_command(archive, options, workers);
  stdout = saved_out;
  stderr = saved_err;
  setrlimit(RLIMIT_FSIZE, &saved_limit);
  run.reports = read_sink(p.sink);

  if (wrote_outside(p)) {
    std::fprintf(stderr, "extract_fuzz: a file appeared beside the target in %s\n", p.root.c_str());
    __builtin_trap();
  }
  remove_target(p.target);
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const scratch_places& p = places();
  p.archive->hold(data, size);

  zark::archive_handle* handle = nullptr;
  zark::open_archive(&handle, p.archive->path(), zark::open_read_only);
  if (handle == nullptr) return 0;

  // Every route the decider may pick needs two threads at least; the
  // third lets the workers run ahead of each other.
  static zark::worker_context chosen(3);
  static zark::worker_context plain(1);
  const run_record fast = run_with(p, *handle, chosen);
  const run_record reference = run_with(p, *handle, plain);
  if (zark::close_archive(handle) != zark::ok) __builtin_trap();
  if (!(fast == reference)) {
    std::fprintf(stderr, "extract_fuzz: the routes picked and the plain route differ\n");
    __builtin_trap();
  }
  return 0;
}
