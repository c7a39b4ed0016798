// Takes arbitrary bytes as a whole archive file, extracts it (quiet, no
// questions, going on after errors) into a fresh directory and tests it.
// Any result is fine; a crash, a sanitizer report, a hang or a file that
// appears outside the target directory is not.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
  std::FILE* sink = nullptr;    // stands in for stdout and stderr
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
    made.sink = std::fopen("/dev/null", "w");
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const scratch_places& p = places();
  p.archive->hold(data, size);

  zark::archive_handle* handle = nullptr;
  zark::open_archive(&handle, p.archive->path(), zark::open_read_only);
  if (handle == nullptr) return 0;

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
  // The reports of failing entries would only fill the fuzzer's log.
  std::FILE* const saved_out = stdout;
  std::FILE* const saved_err = stderr;
  stdout = p.sink;
  stderr = p.sink;
  zark::extract_command(*handle, options);
  zark::test_command(*handle, options);
  stdout = saved_out;
  stderr = saved_err;
  setrlimit(RLIMIT_FSIZE, &saved_limit);

  if (zark::close_archive(handle) != zark::ok) __builtin_trap();
  if (wrote_outside(p)) {
    std::fprintf(stderr, "extract_fuzz: a file appeared beside the target in %s\n", p.root.c_str());
    __builtin_trap();
  }
  remove_target(p.target);
  return 0;
}
