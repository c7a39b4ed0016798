// Takes arbitrary bytes as a whole archive file, extracts it (no questions,
// going on after errors) into a fresh directory and tests each entry, once
// with the routes the decider picks on three threads and once on the plain
// route alone (one thread). Any result is fine; a crash, a sanitizer
// report, a hang, a file that appears outside the target directory, or a
// difference between the two runs in their results, reports or files is
// not. The target holds a link "sub" to a folder beside it, as a home or
// shared folder may, and the system's name form is UTF-8, Shift-JIS or
// EUC-JP by the input's size: nothing outside the target, through the link
// or otherwise, may be made or changed.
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
#include "extract/entry_io.h"
#include "extract/extraction.h"
#include "scratch.h"
#include "support/names.h"

namespace {

namespace fs = std::filesystem;

// Largest file an input may make; keeps reserves of up to 4 GiB and
// highly compressed entries cheap.
constexpr rlim_t max_output_file = 4 << 20;

// The target lies a few levels below the root, so that a path climbing out
// of it lands where the check below sees it. Beside it lies a folder with
// one file, which the link in the target leads to.
constexpr const char* target_below_root = "up3/up2/up1/box";
constexpr const char* outside_below_root = "up3/up2/up1/outside";
constexpr const char* victim_below_root = "up3/up2/up1/outside/victim";

// The system's name form for an input: chosen by its size, so that every
// input keeps one meaning and the seeds can pick theirs.
zark::name_encoding system_encoding_for(size_t size) {
  static constexpr zark::name_encoding by_size[] = {zark::utf8, zark::shift_jis, zark::euc_jp};
  return by_size[size % 3];
}

struct scratch_places {
  std::string root;  // holds the archive and the levels down to the target
  fuzz_scratch::input_file* archive = nullptr;
  std::string target;
  std::string target_internal;  // the target in the internal form
  struct stat victim = {};      // the file outside as it was made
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
    fs::create_directories(made.root + "/" + outside_below_root);
    const std::string victim = made.root + "/" + victim_below_root;
    std::FILE* f = std::fopen(victim.c_str(), "w");
    if (f == nullptr) std::abort();
    std::fputs("outside", f);
    std::fclose(f);
    chmod(victim.c_str(), 0644);
    if (stat(victim.c_str(), &made.victim) != 0) std::abort();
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

// True when the root holds anything besides the archive, the target, the
// levels above it and the folder beside it with its one file as it was.
bool wrote_outside(const scratch_places& p) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(p.root, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const std::string relative = it->path().lexically_relative(p.root).string();
    if (relative == "archive" || relative == outside_below_root) continue;
    if (relative == target_below_root) {
      it.disable_recursion_pending();
      continue;
    }
    if (relative == victim_below_root) {
      struct stat now;
      if (lstat(it->path().c_str(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_ino != p.victim.st_ino ||
          now.st_mode != p.victim.st_mode || now.st_size != p.victim.st_size || now.st_nlink != 1 ||
          now.st_mtim.tv_sec != p.victim.st_mtim.tv_sec || now.st_mtim.tv_nsec != p.victim.st_mtim.tv_nsec)
        return true;
      continue;
    }
    const std::string levels = target_below_root;
    if (levels.compare(0, relative.size() + 1, relative + "/") != 0) return true;
  }
  return static_cast<bool>(error);
}

// What one run showed: the result, the reports, each entry's test and the
// files left (each path below the target with its permissions and bytes).
struct run_record {
  bool extracted = false;
  std::string reports;
  std::string tests;
  std::map<std::string, std::string> files;

  bool operator==(const run_record& o) const {
    return extracted == o.extracted && reports == o.reports && tests == o.tests && files == o.files;
  }
};

// Writes the reports down; no question is asked, as the run assumes yes.
class recorded_callbacks : public zark::extraction_callbacks {
 public:
  explicit recorded_callbacks(std::string& reports) : reports_(reports) {}
  char question(const std::string&) override { return 'y'; }
  void progress(const std::string&, unsigned) override {}
  void report(zark::error_code code, const std::string& path) override {
    reports_ += std::to_string(static_cast<int>(code)) + " " + path + "\n";
  }

 private:
  std::string& reports_;
};

std::map<std::string, std::string> files_below(const std::string& target) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(target, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const fs::file_status status = it->symlink_status(error);
    std::string& shown = files[it->path().lexically_relative(target).string()];
    shown = std::to_string(static_cast<int>(status.type())) + " " +
            std::to_string(static_cast<unsigned>(status.permissions())) + "\n";
    if (status.type() == fs::file_type::symlink) shown += fs::read_symlink(it->path(), error).string();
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
  // The target with its link to the folder beside it.
  fs::create_directories(p.target);
  if (symlink("../outside", (p.target + "/sub").c_str()) != 0) std::abort();

  zark::extraction_options options;
  options.target = p.target_internal;
  options.force = true;
  options.assume_yes = true;
  options.progress = false;

  rlimit saved_limit;
  getrlimit(RLIMIT_FSIZE, &saved_limit);
  rlimit limit = saved_limit;
  limit.rlim_cur = max_output_file;
  setrlimit(RLIMIT_FSIZE, &limit);
  run_record run;
  recorded_callbacks callbacks(run.reports);
  run.extracted = zark::extract_all(archive, options, callbacks, workers);
  run.files = files_below(p.target);
  zark::entry_options carried;
  carried.workers = &workers;
  for (const zark::archive_entry& entry : archive.entries)
    run.tests += std::to_string(static_cast<int>(zark::test_entry(&archive, entry, nullptr, nullptr, carried))) + " ";
  setrlimit(RLIMIT_FSIZE, &saved_limit);

  if (wrote_outside(p)) {
    std::fprintf(stderr, "extract_fuzz: something was made or changed outside the target in %s\n", p.root.c_str());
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
  run_record fast, reference;
  {
    const zark::name_context names({system_encoding_for(size), zark::current_name_encodings().console});
    fast = run_with(p, *handle, chosen);
    reference = run_with(p, *handle, plain);
  }
  if (zark::close_archive(handle) != zark::ok) __builtin_trap();
  if (!(fast == reference)) {
    std::fprintf(stderr, "extract_fuzz: the routes picked and the plain route differ\n");
    for (const run_record* r : {&fast, &reference}) {
      std::fprintf(stderr, "%s: extracted %d, tests %s, %zu files, reports:\n%s", r == &fast ? "picked" : "plain",
                   r->extracted ? 1 : 0, r->tests.c_str(), r->files.size(), r->reports.c_str());
    }
    __builtin_trap();
  }
  return 0;
}
