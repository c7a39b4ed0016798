// Listing speed: a self-extracting file of 100,000 small entries, listed by
// our extractor ("l"), against `unzip -l` on a zip of the same files. Prints
// the best of several runs of each, their ratio, and each program's peak
// resident memory. Targets: ours no slower than unzip -l, under 64 MiB.
//
//   list_bench [ZARKSFX] [--entries N] [--runs N]
//
// Needs zip and unzip on the PATH.
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "support/names.h"
#include "writer/archive_writer.h"
#include "codec/zar_entry_encoder.h"

namespace {

using zark::bench::run_figures;
using zark::bench::run_program;

namespace fs = std::filesystem;



// The smallest time and the largest peak are kept separately, so they may come from different
// runs. The starting time of 1e30 lets the first run replace it. cpu_seconds is not carried over
// and stays 0.
run_figures best_of(int runs, const std::vector<std::string>& argv, const std::string& directory) {
  run_figures best;
  best.wall_seconds = 1e30;
  for (int i = 0; i < runs; ++i) {
    const run_figures r = run_program(argv, directory);
    if (r.wall_seconds < best.wall_seconds) best.wall_seconds = r.wall_seconds;
    if (r.peak_kib > best.peak_kib) best.peak_kib = r.peak_kib;
  }
  return best;
}

// The size varies with the index, from none to four repeated lines: index 7 gives its 8-byte first
// line and two lines of 24 bytes, 56 bytes in all.
std::string content_of(int index) {
  std::string text = "entry " + std::to_string(index) + "\n";
  for (int i = 0; i < index % 5; ++i) text += "some small file content\n";
  return text;
}

// A thousand consecutive indexes share a directory: 12345 gives "d012". The loops in main rely on
// this when they create a directory at each multiple of 1000.
std::string directory_name(int index) {
  char name[16];
  std::snprintf(name, sizeof name, "d%03d", index / 1000);
  return name;
}

// Index 12345 gives "f012345.txt". Even the largest int makes 15 characters, which with the
// terminator just fit the buffer.
std::string file_name(int index) {
  char name[16];
  std::snprintf(name, sizeof name, "f%06d.txt", index);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  std::string stub = ZARKSFX_PATH;
  int entries = 100000;
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--entries") == 0 && i + 1 < argc)
      entries = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = std::atoi(argv[++i]);
    else
      stub = argv[i];
  }
  const zark::name_context names({zark::utf8, zark::current_name_encodings().console});

  std::string work = (fs::temp_directory_path() / "list-bench-XXXXXX").string();
  // mkdtemp replaces the X's inside work itself, so root can only be built from it afterwards.
  if (mkdtemp(work.data()) == nullptr) return 1;
  const fs::path root(work);

  // The same files on disk, for zip.
  for (int i = 0; i < entries; ++i) {
    const fs::path directory = root / "tree" / directory_name(i);
    // The first index of each thousand creates the directory that the following 999 files are
    // written into.
    if (i % 1000 == 0) fs::create_directories(directory);
    std::FILE* file = std::fopen((directory / file_name(i)).c_str(), "wb");
    const std::string text = content_of(i);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }

  // The self-extracting file, directories included as zip includes them.
  zark::file_sink sink;
  zark::file_source stub_source;
  if (!sink.create((root / "list.exe").string()) || !stub_source.open(stub)) {
    std::fprintf(stderr, "cannot open the output or the stub %s\n", stub.c_str());
    return 1;
  }
  zark::sfx_writer sfx(sink);
  zark::archive_writer writer(sink, zark::magic_format, zark::utf8);
  zark::worker_context workers;
  zark::zar_entry_encoder encoder(&workers);
  // The stub goes into the sink before the archive begins, so the archive follows the executable
  // part. The first failure leaves written false, which skips the entry loop.
  bool written = sfx.write_executable_part(stub_source) == zark::write_status::ok && writer.begin() == zark::write_status::ok;
  for (int i = 0; i < entries && written; ++i) {
    zark::entry_info info;
    info.write_time = 1700000000;
    // The directory entry is added before the files in it, while info.directory is still empty;
    // the name is then overwritten for the file.
    if (i % 1000 == 0) {
      info.name = directory_name(i);
      written = writer.add_directory(info) == zark::write_status::ok;
    }
    info.directory = directory_name(i);
    info.name = file_name(i);
    const std::string text = content_of(i);
    zark::memory_source source(text);
    written = written && writer.add_file(info, source, encoder) == zark::write_status::ok;
  }
  // The sink has to be closed before the timed runs, because Linux refuses to execute a file that
  // is still open for writing.
  written = written && sfx.finish() == zark::write_status::ok && sink.close();
  if (!written) {
    std::fprintf(stderr, "cannot write the self-extracting file\n");
    return 1;
  }
  // execvp in run_program needs the execute permission.
  chmod((root / "list.exe").c_str(), 0755);

  // Changing into the tree first makes the stored names relative to it, as in the self-extracting
  // file, and puts list.zip beside the tree and not inside it.
  const std::string zip_command = "cd '" + (root / "tree").string() + "' && zip -q -r -1 ../list.zip .";
  if (std::system(zip_command.c_str()) != 0) {
    std::fprintf(stderr, "zip failed\n");
    return 1;
  }

  // No output name is passed, so both listings go to /dev/null and terminal speed does not enter
  // the times.
  const run_figures ours = best_of(runs, {(root / "list.exe").string(), "l"}, work);
  const run_figures theirs = best_of(runs, {"unzip", "-l", (root / "list.zip").string()}, work);

  // The division rounds up to count a partly filled last directory: 2500 entries give 3499 / 1000
  // = 3.
  std::printf("entries               %d files in %d directories\n", entries, (entries + 999) / 1000);
  std::printf("self-extracting file  %ju bytes\n", static_cast<uintmax_t>(fs::file_size(root / "list.exe")));
  std::printf("zip file              %ju bytes\n", static_cast<uintmax_t>(fs::file_size(root / "list.zip")));
  std::printf("zarksfx l             %.3f s  peak %.1f MiB\n", ours.wall_seconds, ours.peak_kib / 1024.0);
  std::printf("unzip -l              %.3f s  peak %.1f MiB\n", theirs.wall_seconds, theirs.peak_kib / 1024.0);
  // Below 1 means ours was faster: 0.05 s against 0.10 s prints 0.50. This compares the best
  // times, not a median of rounds.
  std::printf("time ratio ours/unzip %.2f (target <= 1.00)\n", ours.wall_seconds / theirs.wall_seconds);
  // peak_kib is in KiB, so the limit is 65536, and a peak of exactly that counts as missed.
  std::printf("peak memory target    %s (< 64 MiB)\n", ours.peak_kib < 64 * 1024 ? "met" : "MISSED");

  fs::remove_all(root);
  return 0;
}
