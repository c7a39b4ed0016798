// Extraction speed: self-extracting files run by our extractor ("xqy", in
// an empty directory) against gzip -dc, xz -dc and unzip on the same bytes,
// with `cat FILE > OUT` as the limit of a plain copy. Corpora:
//
//   text     ~32 MiB of /usr/include concatenated, one ZAR entry
//   binary   ~32 MiB of shared libraries, one ZAR entry
//   random   32 MiB of incompressible bytes, one stored entry
//   tree     10,000 files of 1 to 8 KiB in 100 directories, ZAR entries
//
// The programs of a corpus run in turn, one run of each a round. Prints the
// best of each program's runs as output MB/s (10^6 bytes) and each ratio
// against the others; the target is judged on the median of the rounds'
// ratios, which compares runs made moments apart, with the ratio of the
// bests beside it. Then the compression ratios (ours, gzip -6, xz -6, zip)
// and the peak resident memory of our extractor.
//
// Each corpus is extracted with ZARK_THREADS=1 and with every processor
// (the default), with the peak memory of both; the text corpus also with 2
// and 16 threads for their peaks, and, given the Windows stub, by the .exe
// under Wine, whose speed is printed against the Linux build's. The stored
// corpus is also extracted with "f", which skips the free-space check, to
// show what that check adds to the copy.
//
//   extract_bench [ZARKSFX] [--runs N] [--mib N] [--windows-stub EXE] [--corpus NAME]
//
// --corpus runs that corpus alone (text, binary, random or tree).
//
// Needs gzip, xz, zip, unzip and cat on the PATH.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_util.h"

#include "archive/archive_handle.h"
#include "support/names.h"
#include "writer/archive_writer.h"
#include "codec/zar_entry_encoder.h"

namespace {

using zark::bench::fail;
using zark::bench::run_figures;
using zark::bench::run_program;

namespace fs = std::filesystem;





// One program of a comparison: its command, the file its standard output
// goes to (none when empty), and ZARK_THREADS for it (unset when null).
struct contender {
  std::vector<std::string> argv;
  std::string output_name;
  const char* threads = nullptr;
};

// Each contender's best of `runs`, with every time kept, in the order given.
struct contest_figures {
  std::vector<run_figures> best;
  std::vector<std::vector<double>> seconds;  // [contender][round]

  // The median over the rounds of a's time against b's: how much faster a
  // ran than b in the same round, which drift of a shared machine between
  // rounds does not bias as it may bias the best of each.
  double median_ratio(size_t a, size_t b) const { return zark::bench::median_of_ratios(seconds[b], seconds[a]); }
};

// Runs the contenders in turn, one run of each a round, for `runs` rounds,
// each run in an empty `directory`.
contest_figures contest(int runs, const std::vector<contender>& contenders, const fs::path& directory) {
  contest_figures f;
  f.best.assign(contenders.size(), run_figures{});
  for (run_figures& b : f.best) b.wall_seconds = 1e30;
  f.seconds.assign(contenders.size(), std::vector<double>());
  for (int round = 0; round < runs; ++round) {
    for (size_t c = 0; c < contenders.size(); ++c) {
      const contender& who = contenders[c];
      fs::remove_all(directory);
      fs::create_directories(directory);
      const std::string output = who.output_name.empty() ? std::string() : (directory / who.output_name).string();
      if (who.threads != nullptr) setenv("ZARK_THREADS", who.threads, 1);
      const run_figures r = run_program(who.argv, directory.string(), output);
      unsetenv("ZARK_THREADS");
      f.best[c].wall_seconds = std::min(f.best[c].wall_seconds, r.wall_seconds);
      f.best[c].peak_kib = std::max(f.best[c].peak_kib, r.peak_kib);
      f.seconds[c].push_back(r.wall_seconds);
    }
  }
  fs::remove_all(directory);
  return f;
}

// The best time of `runs` runs of one program, each in an empty
// `directory`, with ZARK_THREADS set to `threads` when it is not null; the
// largest peak seen.
run_figures best_of(int runs, const std::vector<std::string>& argv, const fs::path& directory,
                    const char* threads = nullptr) {
  return contest(runs, {{argv, "", threads}}, directory).best[0];
}

void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) fail("failed: " + command);
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Regular files under `root` whose names pass `keep`, in name order,
// concatenated up to `limit` bytes.
template <typename Keep>
std::string concatenated(const fs::path& root, size_t limit, Keep keep) {
  std::vector<fs::path> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_symlink(error) || !it->is_regular_file(error)) continue;
    if (keep(it->path())) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  std::string out;
  for (const fs::path& file : files) {
    if (out.size() >= limit) break;
    out += read_file(file);
  }
  if (out.size() > limit) out.resize(limit);
  return out;
}

std::string random_bytes(size_t size) {
  std::string out(size, '\0');
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < size; i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(&out[i], &state, std::min<size_t>(8, size - i));
  }
  return out;
}

zark::entry_info entry_named(const std::string& name, const std::string& directory = std::string()) {
  zark::entry_info info;
  info.name = name;
  info.directory = directory;
  info.write_time = 1700000000;
  return info;
}

// A self-extracting file: the stub, then an archive that `add` fills.
template <typename Add>
void write_sfx(const fs::path& path, const std::string& stub, Add add) {
  zark::file_sink sink;
  zark::file_source stub_source;
  if (!sink.create(path.string()) || !stub_source.open(stub)) fail("cannot open " + path.string() + " or " + stub);
  zark::sfx_writer sfx(sink);
  zark::archive_writer writer(sink, zark::magic_format, zark::utf8);
  bool written = sfx.write_executable_part(stub_source) == zark::write_status::ok && writer.begin() == zark::write_status::ok;
  written = written && add(writer) && sfx.finish() == zark::write_status::ok;
  written = sink.close() && written;
  if (!written) fail("cannot write " + path.string());
  fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
}

// Original and stored bytes of every entry of a self-extracting file.
void archive_sizes(const fs::path& path, uint64_t& original, uint64_t& stored) {
  zark::archive_handle* handle = nullptr;
  if (zark::open_archive(&handle, path.string(), zark::open_read_only) != zark::ok) fail("cannot open " + path.string());
  original = stored = 0;
  for (const zark::archive_entry& entry : handle->entries) {
    original += entry.original_size;
    stored += entry.compressed_size;
  }
  zark::close_archive(handle);
}

double mb_per_s(uint64_t bytes, double seconds) { return bytes / seconds / 1e6; }

constexpr long peak_target_kib = 8 * 1024;

// The same entry extracted by the Windows .exe under Wine, against the
// Linux build's times `linux_all` and `linux_one`.
void wine_figures(const std::string& windows_stub, const std::string& bytes, uint64_t size, const run_figures& linux_all,
                  const run_figures& linux_one, const fs::path& root, int runs) {
  const char* const candidates[] = {"/usr/lib/wine/wine64", "/usr/bin/wine64", "/usr/bin/wine"};
  std::string wine;
  for (const char* c : candidates)
    if (access(c, X_OK) == 0) {
      wine = c;
      break;
    }
  if (wine.empty() || bytes.empty()) {
    std::printf("  Windows .exe under Wine: skipped (no Wine)\n");
    return;
  }
  const fs::path exe = root / "text-windows.exe";
  write_sfx(exe, windows_stub, [&](zark::archive_writer& writer) {
    zark::memory_source source(bytes);
    zark::worker_context workers;
    zark::zar_entry_encoder zar(&workers);
    return writer.add_file(entry_named("text"), source, zar) == zark::write_status::ok;
  });
  setenv("WINEDEBUG", "-all", 1);
  // One Wine server for all runs, started before the clock.
  const std::string server = (fs::path(wine).parent_path() / "wineserver").string();
  shell("'" + server + "' -p >/dev/null 2>&1 || true");
  best_of(1, {wine, exe.string(), "l"}, root / "wine-warm");
  const contest_figures f =
      contest(runs, {{{wine, exe.string(), "xqy"}, ""}, {{wine, exe.string(), "xqy"}, "", "1"}}, root / "wine-out");
  const run_figures& all = f.best[0];
  const run_figures& one = f.best[1];
  std::printf("  Windows .exe under Wine %8.1f MB/s  every processor, %.2f of the Linux build\n",
              mb_per_s(size, all.wall_seconds), linux_all.wall_seconds / all.wall_seconds);
  std::printf("  Windows .exe under Wine %8.1f MB/s  one thread, %.2f of the Linux build; threads/one %.2f\n",
              mb_per_s(size, one.wall_seconds), linux_one.wall_seconds / one.wall_seconds,
              one.wall_seconds / all.wall_seconds);
  fs::remove(exe);
}

void print_peak(const char* what, long kib) {
  std::printf("  peak memory, ours       %6.2f MiB  (%s: < 8 MiB %s)\n", kib / 1024.0, what,
              kib < peak_target_kib ? "met" : "MISSED");
}

struct single_corpus {
  const char* name;
  std::string bytes;
  bool stored;      // written with the stored method
  double target;    // ours / reference throughput to reach
  const char* reference;  // "xz" or "cat"
  std::string bytes_kept = std::string();  // for the Wine run
};

}  // namespace

int main(int argc, char** argv) {
  std::string stub = ZARKSFX_PATH;
#ifdef ZARK_WINDOWS_STUB
  std::string windows_stub = ZARK_WINDOWS_STUB;
#else
  std::string windows_stub;
#endif
  int runs = 5;
  size_t mib = 32;
  std::string only;  // one corpus, or every one when empty
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--mib") == 0 && i + 1 < argc)
      mib = static_cast<size_t>(std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--windows-stub") == 0 && i + 1 < argc)
      windows_stub = argv[++i];
    else if (std::strcmp(argv[i], "--corpus") == 0 && i + 1 < argc)
      only = argv[++i];
    else
      stub = argv[i];
  }
  const zark::name_context names({zark::utf8, zark::current_name_encodings().console});
  const size_t corpus_size = mib << 20;

  std::string work = (fs::temp_directory_path() / "extract-bench-XXXXXX").string();
  if (mkdtemp(work.data()) == nullptr) fail("mkdtemp");
  const fs::path root(work);
  const fs::path out = root / "out";

  std::printf("extraction benchmark: best of %d runs, output MB/s (10^6 bytes)\n", runs);

  single_corpus corpora[] = {
      {"text", concatenated("/usr/include", corpus_size, [](const fs::path&) { return true; }), false, 1.5, "xz"},
      {"binary",
       concatenated("/usr/lib/x86_64-linux-gnu", corpus_size,
                    [](const fs::path& p) { return p.filename().string().find(".so") != std::string::npos; }),
       false, 1.5, "xz"},
      {"random", random_bytes(corpus_size), true, 0.9, "cat"},
  };

  for (single_corpus& corpus : corpora) {
    if (!only.empty() && only != corpus.name) continue;
    const uint64_t size = corpus.bytes.size();
    const fs::path plain = root / corpus.name;
    const fs::path sfx = root / (std::string(corpus.name) + ".exe");
    write_file(plain, corpus.bytes);
    write_sfx(sfx, stub, [&](zark::archive_writer& writer) {
      zark::memory_source source(corpus.bytes);
      zark::stored_encoder stored;
      zark::worker_context workers;
      zark::zar_entry_encoder zar(&workers);
      zark::entry_encoder& encoder = corpus.stored ? static_cast<zark::entry_encoder&>(stored) : zar;
      return writer.add_file(entry_named(corpus.name), source, encoder) == zark::write_status::ok;
    });
    if (std::strcmp(corpus.name, "text") == 0 && !windows_stub.empty()) corpus.bytes_kept.swap(corpus.bytes);
    std::string().swap(corpus.bytes);
    shell("gzip -6 -c " + quoted(plain) + " > " + quoted(plain) + ".gz");
    shell("xz -6 -T1 -c " + quoted(plain) + " > " + quoted(plain) + ".xz");

    uint64_t original = 0, stored = 0;
    archive_sizes(sfx, original, stored);
    const double gz_size = static_cast<double>(fs::file_size(plain.string() + ".gz"));
    const double xz_size = static_cast<double>(fs::file_size(plain.string() + ".xz"));

    // Runs alternate between the programs, so that each ratio compares runs
    // made moments apart.
    enum { ours_all_index, ours_one_index, gzip_index, xz_index, cat_index, ours_unchecked_index };
    std::vector<contender> contenders = {{{sfx.string(), "xqy"}, ""},
                                         {{sfx.string(), "xqy"}, "", "1"},
                                         {{"gzip", "-dc", plain.string() + ".gz"}, "o"},
                                         {{"xz", "-dc", plain.string() + ".xz"}, "o"},
                                         {{"cat", plain.string()}, "o"}};
    // Stored data is copied about as fast as cat copies it; what the free-
    // space check (which "f" skips) adds to that is shown apart.
    if (corpus.stored) contenders.push_back({{sfx.string(), "xqyf"}, ""});
    const contest_figures f = contest(runs, contenders, out);
    const run_figures& ours = f.best[ours_all_index];
    const run_figures& ours_one = f.best[ours_one_index];
    const run_figures& gzip = f.best[gzip_index];
    const run_figures& xz = f.best[xz_index];
    const run_figures& cat = f.best[cat_index];
    const size_t reference_index = std::strcmp(corpus.reference, "xz") == 0 ? xz_index : cat_index;

    const double ours_rate = mb_per_s(size, ours.wall_seconds);
    const double reference = mb_per_s(size, f.best[reference_index].wall_seconds);
    std::printf("\n%s: %.1f MiB, %s entry\n", corpus.name, size / 1048576.0, corpus.stored ? "stored" : "ZAR");
    std::printf("  ours, every processor   %8.1f MB/s  %.3f s\n", ours_rate, ours.wall_seconds);
    std::printf("  ours, ZARK_THREADS=1    %8.1f MB/s  %.3f s  threads/one %.2f\n",
                mb_per_s(size, ours_one.wall_seconds), ours_one.wall_seconds,
                ours_one.wall_seconds / ours.wall_seconds);
    std::printf("  gzip -dc                %8.1f MB/s  ours/gzip %.2f\n", mb_per_s(size, gzip.wall_seconds),
                gzip.wall_seconds / ours.wall_seconds);
    std::printf("  xz -dc                  %8.1f MB/s  ours/xz   %.2f  (one thread %.2f)\n",
                mb_per_s(size, xz.wall_seconds), xz.wall_seconds / ours.wall_seconds,
                xz.wall_seconds / ours_one.wall_seconds);
    std::printf("  cat FILE > OUT          %8.1f MB/s  ours/cat  %.2f  (one thread %.2f)\n",
                mb_per_s(size, cat.wall_seconds), cat.wall_seconds / ours.wall_seconds,
                cat.wall_seconds / ours_one.wall_seconds);
    if (corpus.stored)
      std::printf("  ours, no free-space check %6.1f MB/s  ours/cat  %.2f, median of the rounds' ratios %.2f\n",
                  mb_per_s(size, f.best[ours_unchecked_index].wall_seconds),
                  cat.wall_seconds / f.best[ours_unchecked_index].wall_seconds,
                  f.median_ratio(ours_unchecked_index, cat_index));
    const double median = f.median_ratio(ours_all_index, reference_index);
    std::printf("  target ours/%-3s >= %.1f  %s: median of the rounds' ratios %.2f (one thread %.2f), best %.2f\n",
                corpus.reference, corpus.target, median >= corpus.target ? "met" : "MISSED", median,
                f.median_ratio(ours_one_index, reference_index), ours_rate / reference);
    std::printf("  compressed/original     ours %.3f  gzip -6 %.3f  xz -6 %.3f\n",
                static_cast<double>(stored) / original, gz_size / size, xz_size / size);
    print_peak("one entry, every processor", ours.peak_kib);
    print_peak("one entry, one thread", ours_one.peak_kib);
    if (std::strcmp(corpus.name, "text") == 0) {
      for (const char* threads : {"2", "16"}) {
        const run_figures r = best_of(1, {sfx.string(), "xqy"}, out, threads);
        print_peak((std::string("one entry, ZARK_THREADS=") + threads).c_str(), r.peak_kib);
      }
      if (!windows_stub.empty()) wine_figures(windows_stub, corpus.bytes_kept, size, ours, ours_one, root, runs);
    }
    std::fflush(stdout);
    fs::remove(plain);
    fs::remove(plain.string() + ".gz");
    fs::remove(plain.string() + ".xz");
    fs::remove(sfx);
  }

  if (!only.empty() && only != "tree") {
    fs::remove_all(root);
    return 0;
  }

  // The tree: pieces of text of 1 to 8 KiB, so that they compress as small
  // source files do.
  const std::string text = concatenated("/usr/include", 4 << 20, [](const fs::path&) { return true; });
  const int file_count = 10000;
  const int per_directory = 100;
  uint64_t tree_bytes = 0;
  uint32_t state = 12345;
  const fs::path tree = root / "tree";
  std::vector<std::string> contents(file_count);
  for (int i = 0; i < file_count; ++i) {
    state = state * 1103515245u + 12345u;
    const size_t size = 1024 + (state >> 8) % (7 * 1024 + 1);
    state = state * 1103515245u + 12345u;
    const size_t at = (static_cast<size_t>(state) * 4099u) % (text.size() - size);
    contents[i] = text.substr(at, size);
    tree_bytes += size;
  }
  auto directory_of = [](int i) { return "d" + std::to_string(i / per_directory); };
  auto name_of = [](int i) { return "f" + std::to_string(i) + ".txt"; };
  for (int i = 0; i < file_count; ++i) {
    if (i % per_directory == 0) fs::create_directories(tree / directory_of(i));
    write_file(tree / directory_of(i) / name_of(i), contents[i]);
  }
  const fs::path tree_sfx = root / "tree.exe";
  write_sfx(tree_sfx, stub, [&](zark::archive_writer& writer) {
    zark::worker_context workers;
    zark::zar_entry_encoder encoder(&workers);
    for (int i = 0; i < file_count; ++i) {
      if (i % per_directory == 0 && writer.add_directory(entry_named(directory_of(i))) != zark::write_status::ok) return false;
      zark::memory_source source(contents[i]);
      if (writer.add_file(entry_named(name_of(i), directory_of(i)), source, encoder) != zark::write_status::ok) return false;
    }
    return true;
  });
  shell("cd " + quoted(tree) + " && zip -q -r -6 ../tree.zip .");
  uint64_t original = 0, stored = 0;
  archive_sizes(tree_sfx, original, stored);

  enum { tree_all_index, tree_one_index, unzip_index, copy_index };
  const contest_figures f = contest(runs,
                                    {{{tree_sfx.string(), "xqy"}, ""},
                                     {{tree_sfx.string(), "xqy"}, "", "1"},
                                     {{"unzip", "-q", "-o", (root / "tree.zip").string()}, ""},
                                     {{"cp", "-r", tree.string(), "copy"}, ""}},
                                    out);
  const run_figures& ours = f.best[tree_all_index];
  const run_figures& ours_one = f.best[tree_one_index];
  const run_figures& unzip = f.best[unzip_index];
  const run_figures& copy = f.best[copy_index];
  std::printf("\ntree: %d files of 1 to 8 KiB in %d directories, %.1f MiB\n", file_count, file_count / per_directory,
              tree_bytes / 1048576.0);
  std::printf("  ours (zarksfx xqy)      %8.1f MB/s  %.3f s\n", mb_per_s(tree_bytes, ours.wall_seconds), ours.wall_seconds);
  std::printf("  ours, ZARK_THREADS=1    %8.1f MB/s  %.3f s  threads/one %.2f\n",
              mb_per_s(tree_bytes, ours_one.wall_seconds), ours_one.wall_seconds,
              ours_one.wall_seconds / ours.wall_seconds);
  std::printf("  unzip -q                %8.1f MB/s  %.3f s  ours/unzip %.2f  (one thread %.2f)\n",
              mb_per_s(tree_bytes, unzip.wall_seconds), unzip.wall_seconds, unzip.wall_seconds / ours.wall_seconds,
              unzip.wall_seconds / ours_one.wall_seconds);
  std::printf("  cp -r (copy limit)      %8.1f MB/s  %.3f s  ours/cp    %.2f\n", mb_per_s(tree_bytes, copy.wall_seconds),
              copy.wall_seconds, copy.wall_seconds / ours.wall_seconds);
  const double median = f.median_ratio(tree_all_index, unzip_index);
  std::printf("  target ours/unzip >= 1.0  %s: median of the rounds' ratios %.2f (one thread %.2f), best %.2f\n",
              median >= 1.0 ? "met" : "MISSED", median, f.median_ratio(tree_one_index, unzip_index),
              unzip.wall_seconds / ours.wall_seconds);
  std::printf("  compressed/original     ours %.3f  zip -6 %.3f (whole zip file)\n",
              static_cast<double>(stored) / original,
              static_cast<double>(fs::file_size(root / "tree.zip")) / tree_bytes);
  print_peak("10,000 entries, every processor", ours.peak_kib);
  print_peak("10,000 entries, ZARK_THREADS=1", ours_one.peak_kib);
  for (const char* threads : {"2", "16"}) {
    const run_figures r = best_of(1, {tree_sfx.string(), "xqy"}, out, threads);
    print_peak((std::string("10,000 entries, ZARK_THREADS=") + threads).c_str(), r.peak_kib);
  }

  fs::remove_all(root);
  return 0;
}
