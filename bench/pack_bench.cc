// Packing speed and size: zark create (ZAR, --store and -m lzma) against gzip -6, xz -6 and
// zip -r on the same bytes, for three corpora of about 32 MiB each: text
// (header files concatenated), binary (shared libraries concatenated) and
// incompressible (pseudo-random bytes). Each corpus is one file in a
// directory of its own; gzip packs the file, zip and zark the directory.
// The programs run in turn, one run of each a round. Prints, per corpus
// and program, the best processor time (user + system) and wall time of
// the runs, the throughput in MiB/s of both, the output size and ratio,
// and our speed against gzip -6 in wall time, with every processor and
// with one thread (-T 1), whose outputs must be the same bytes: the median
// of the rounds' ratios, on which the target is judged, and the ratio of
// the bests.
//
//   pack_bench [ZARK] [--size MIB] [--runs N] [--text-from DIR] [--binary-from DIR]
//   pack_bench [ZARK] --large GIB
//
// --large measures one entry past 4 GiB instead: a sparse file of GIB GiB
// (zeros, with a mark of pseudo-random bytes at its start and end) and one
// of 64 MiB made the same way are packed (ZAR and --store) and extracted
// with zark extract, and the wall-time speed and peak memory of each run
// printed side by side: the large entry must go at the speed of the small
// one, with memory that does not grow with its size. Needs twice GIB GiB
// free on disk for a moment (the stored archive and the extracted file).
//
// First prints the sizes of the stubs that every self-extracting file
// carries: the static Linux stub, the same linked against the shared C
// library (as it was before), and the Windows .exe beside zark when there
// is one.
//
// Needs gzip, zip and xz on the PATH.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"

namespace {

using zark::bench::run_figures;
using zark::bench::run_program;

namespace fs = std::filesystem;




// Regular files below `root` in sorted order, copied into `out` until
// `limit` bytes.
uint64_t gather(const fs::path& root, uint64_t limit, bool (*wanted)(const fs::path&), const fs::path& out) {
  std::vector<fs::path> files;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_regular_file(ignored) && !it->is_symlink(ignored) && wanted(it->path())) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  std::ofstream output(out, std::ios::binary | std::ios::trunc);
  std::vector<char> buffer(1 << 16);
  uint64_t done = 0;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    while (done < limit && in) {
      in.read(buffer.data(), static_cast<std::streamsize>(std::min<uint64_t>(buffer.size(), limit - done)));
      output.write(buffer.data(), in.gcount());
      done += static_cast<uint64_t>(in.gcount());
    }
    if (done >= limit) break;
  }
  return done;
}

uint64_t pseudo_random(uint64_t limit, const fs::path& out) {
  std::ofstream output(out, std::ios::binary | std::ios::trunc);
  std::mt19937_64 random(20240229);
  std::vector<uint64_t> buffer(8192);
  uint64_t done = 0;
  while (done < limit) {
    for (uint64_t& v : buffer) v = random();
    const uint64_t piece = std::min<uint64_t>(buffer.size() * 8, limit - done);
    output.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(piece));
    done += piece;
  }
  return done;
}

bool any_file(const fs::path&) { return true; }

bool shared_library(const fs::path& path) { return path.filename().string().find(".so") != std::string::npos; }

void print_stub_sizes(const fs::path& zark) {
  const fs::path stubs[] = {ZARKSFX_PATH, ZARKSFX_DYNAMIC_PATH, zark.parent_path() / "zarksfx.exe"};
  const char* const labels[] = {"linux, static", "linux, shared C library", "windows .exe"};
  std::printf("stub sizes\n");
  for (size_t i = 0; i < std::size(stubs); ++i) {
    std::error_code error;
    const uintmax_t bytes = fs::file_size(stubs[i], error);
    if (error) {
      std::printf("  %-24s (not built)\n", labels[i]);
    } else {
      std::printf("  %-24s %9ju bytes %7.1f KiB\n", labels[i], bytes, bytes / 1024.0);
    }
  }
  std::printf("\n");
}

struct tool {
  const char* label;
  std::vector<std::string> argv;  // run in the corpus's directory
  std::string output;             // the file it writes, relative to that directory
  bool to_standard_output;
};

}  // namespace

// A sparse file of `size` bytes: zeros, with 1 MiB of pseudo-random bytes
// at its start and at its end.
void sparse_with_marks(const fs::path& path, uint64_t size) {
  const fs::path mark = path.string() + ".mark";
  pseudo_random(1u << 20, mark);
  std::string bytes(1u << 20, '\0');
  std::FILE* m = std::fopen(mark.c_str(), "rb");
  if (m == nullptr || std::fread(&bytes[0], 1, bytes.size(), m) != bytes.size()) zark::bench::fail("mark");
  std::fclose(m);
  fs::remove(mark);
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (fd < 0 || ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) ||
      ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(size - bytes.size())) !=
          static_cast<ssize_t>(bytes.size()))
    zark::bench::fail("cannot write " + path.string());
  ::close(fd);
}

// Packs and extracts a 64 MiB and a `gib` GiB sparse file, each with ZAR
// and stored, and prints speed and peak memory of every run.
void large_entry_section(const std::string& zark, const fs::path& root, uint64_t gib) {
  std::printf("one entry of 64 MiB against one of %ju GiB (sparse: zeros with 1 MiB marks at both ends)\n\n",
              static_cast<uintmax_t>(gib));
  std::printf("%-10s %-16s %9s %11s %10s\n", "entry", "run", "wall s", "wall MiB/s", "peak KiB");
  for (const uint64_t size : {uint64_t{64} << 20, gib << 30}) {
    const fs::path directory = root / ("large" + std::to_string(size));
    fs::create_directories(directory / "in");
    sparse_with_marks(directory / "in" / "big", size);
    const std::string label = size < (uint64_t{1} << 30) ? "64 MiB" : std::to_string(gib) + " GiB";
    for (const bool store : {false, true}) {
      const std::string archive = store ? "out.store" : "out.zark";
      std::vector<std::string> pack = {zark, "create", "--plain", "-q", archive, "in"};
      if (store) pack.insert(pack.begin() + 2, "--store");
      fs::create_directories(directory / "x");
      const struct {
        std::string what;
        std::vector<std::string> argv;
        std::string where;
      } runs[] = {{store ? "pack --store" : "pack", pack, directory.string()},
                  {store ? "extract stored" : "extract ZAR", {zark, "extract", "-q", "-y", "../" + archive},
                   (directory / "x").string()}};
      for (const auto& r : runs) {
        const run_figures f = run_program(r.argv, r.where);
        std::printf("%-10s %-16s %9.2f %11.1f %10ld\n", label.c_str(), r.what.c_str(), f.wall_seconds,
                    size / 1048576.0 / std::max(f.wall_seconds, 1e-6), f.peak_kib);
      }
      const bool same = std::system(("cmp -s '" + (directory / "in" / "big").string() + "' '" +
                                     (directory / "x" / "in" / "big").string() + "'").c_str()) == 0;
      if (!same) std::printf("%-10s EXTRACTED FILE DIFFERS\n", label.c_str());
      fs::remove_all(directory / "x");
      fs::remove(directory / archive);
    }
    fs::remove_all(directory);
  }
}

int main(int argc, char** argv) {
  std::string zark = ZARK_PATH;
  uint64_t size = 32ull << 20;
  int runs = 3;
  std::string text_from = "/usr/include";
  std::string binary_from = "/usr/lib/x86_64-linux-gnu";
  uint64_t large_gib = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc)
      size = std::strtoull(argv[++i], nullptr, 10) << 20;
    else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--text-from") == 0 && i + 1 < argc)
      text_from = argv[++i];
    else if (std::strcmp(argv[i], "--binary-from") == 0 && i + 1 < argc)
      binary_from = argv[++i];
    else if (std::strcmp(argv[i], "--large") == 0 && i + 1 < argc)
      large_gib = std::strtoull(argv[++i], nullptr, 10);
    else
      zark = argv[i];
  }
  zark = fs::absolute(zark).string();

  std::string work = (fs::temp_directory_path() / "pack-bench-XXXXXX").string();
  if (mkdtemp(work.data()) == nullptr) return 1;
  const fs::path root(work);
  if (large_gib != 0) {
    large_entry_section(zark, root, large_gib);
    fs::remove_all(root);
    return 0;
  }

  print_stub_sizes(zark);

  const char* const names[] = {"text", "binary", "random"};
  std::printf("best of %d runs, the programs in turn; MiB/s of processor time (user + system) and of wall time;"
              " ratio = output / input\n\n",
              runs);
  std::printf("%-8s %-14s %10s %9s %9s %9s %12s %7s\n", "corpus", "program", "cpu s", "wall s", "cpu MiB/s",
              "wall MiB/s", "output", "ratio");
  for (const char* name : names) {
    const fs::path directory = root / name;
    fs::create_directories(directory / "in");
    const fs::path input = directory / "in" / name;
    const std::string kind = name;
    const uint64_t bytes = kind == "text"     ? gather(text_from, size, any_file, input)
                           : kind == "binary" ? gather(binary_from, size, shared_library, input)
                                              : pseudo_random(size, input);
    if (bytes == 0) {
      std::printf("%-8s (no input found)\n", name);
      continue;
    }
    const std::string file = std::string("in/") + name;
    const tool tools[] = {
        {"zark", {zark, "create", "--plain", "out.zark", "in"}, "out.zark", false},
        {"zark -T 1", {zark, "create", "-T", "1", "--plain", "out1.zark", "in"}, "out1.zark", false},
        {"zark --store", {zark, "create", "--plain", "--store", "out.store", "in"}, "out.store", false},
        {"gzip -6", {"gzip", "-6", "-c", file}, "out.gz", true},
        {"zip -r", {"zip", "-q", "-r", "-6", "out.zip", "in"}, "out.zip", false},
        // The solid method of self-extracting files, beside the stream
        // compressor it is measured against (bench/solid_tree_bench.sh
        // compares whole trees, 7z among them).
        {"zark -m lzma", {zark, "create", "--plain", "-m", "lzma", "out.lzma", "in"}, "out.lzma", false},
        {"xz -6 -T0", {"xz", "-6", "-T0", "-c", file}, "out.xz", true},
    };
    // The tools run in turn, one run of each a round, so that a ratio can
    // compare runs made moments apart.
    const size_t tool_count = std::size(tools);
    std::vector<run_figures> bests(tool_count);
    std::vector<std::vector<double>> walls(tool_count);
    for (run_figures& b : bests) b.wall_seconds = b.cpu_seconds = 1e30;
    for (int i = 0; i < runs; ++i) {
      for (size_t k = 0; k < tool_count; ++k) {
        const tool& t = tools[k];
        fs::remove(directory / t.output);
        const run_figures r =
            run_program(t.argv, directory.string(), t.to_standard_output ? (directory / t.output).string() : "");
        bests[k].cpu_seconds = std::min(bests[k].cpu_seconds, r.cpu_seconds);
        bests[k].wall_seconds = std::min(bests[k].wall_seconds, r.wall_seconds);
        walls[k].push_back(r.wall_seconds);
      }
    }
    enum { zark_index, zark_one_index, store_index, gzip_index };
    for (size_t k = 0; k < tool_count; ++k) {
      const tool& t = tools[k];
      const run_figures& best = bests[k];
      const double mib = bytes / 1048576.0;
      const double mib_s = mib / std::max(best.cpu_seconds, 1e-6);
      const uintmax_t out_size = fs::file_size(directory / t.output);
      std::printf("%-8s %-14s %10.3f %9.3f %9.1f %9.1f %12ju %7.3f\n", name, t.label, best.cpu_seconds,
                  best.wall_seconds, mib_s, mib / std::max(best.wall_seconds, 1e-6), out_size,
                  static_cast<double>(out_size) / bytes);
      if (k == zark_one_index) {
        const bool same = fs::file_size(directory / "out.zark") == out_size &&
                          std::system(("cmp -s '" + (directory / "out.zark").string() + "' '" +
                                       (directory / t.output).string() + "'").c_str()) == 0;
        std::printf("%-8s %-14s %s\n", name, "", same ? "same bytes with every processor and with one thread"
                                                        : "OUTPUTS DIFFER between -T 1 and every processor");
      }
      if (k == gzip_index) {
        const double median = zark::bench::median_of_ratios(walls[gzip_index], walls[zark_index]);
        std::printf("%-8s %-14s %8.2fx wall: median of the rounds' ratios (one thread %.2fx), best %.2fx", name,
                    "zark/gzip", median, zark::bench::median_of_ratios(walls[gzip_index], walls[zark_one_index]),
                    best.wall_seconds / bests[zark_index].wall_seconds);
        if (std::strcmp(name, "random") != 0) std::printf("  target >= 2.5x %s", median >= 2.5 ? "met" : "MISSED");
        std::printf("\n");
      }
    }
    std::printf("%-8s input %ju bytes\n\n", name, static_cast<uintmax_t>(bytes));
  }
  fs::remove_all(root);
  return 0;
}
