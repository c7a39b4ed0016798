// Helpers shared by the unit tests.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "support/workers.h"

namespace zark::testing {

// A fresh empty directory under the system's temporary directory, removed
// with everything in it when the object is destroyed.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  // Native (slash-separated) path of the directory, and of a file in it.
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The current directory for the life of the object.
class working_directory {
 public:
  explicit working_directory(const std::string& path);
  ~working_directory();

 private:
  std::filesystem::path saved_;
};

// Lowers the largest file this process may write for the life of the
// object, with SIGXFSZ ignored, so that growing a file past it fails (EFBIG)
// instead of ending the process.
class file_size_limit {
 public:
  explicit file_size_limit(rlim_t bytes);
  ~file_size_limit();
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  void (*saved_handler_)(int) = nullptr;
  bool ok_ = false;
};

// A native path in the internal form (backslashes), as the system's name
// conversion gives it.
std::string internal(const std::string& native);

// `size` bytes from a Mersenne twister seeded with `seed`: the same bytes
// for the same seed on every run.
std::string random_bytes(size_t size, uint32_t seed);

// The worker context a program's entry makes (ZARK_THREADS, else every
// processor), made on first use and kept for the test program's run.
worker_context& program_workers();

std::string read_whole_file(const std::string& native_path);
void write_whole_file(const std::string& native_path, const std::string& bytes);

// The inputs kept for a fuzz target under tests/fixtures/<target>/ of the
// source tree named by ZARK_SOURCE_DIR: seeds/ (its starting corpus) and
// findings/ (inputs that once made it fail; add each new finding there).
// Keyed "seeds/<file>" or "findings/<file>"; empty when neither is found.
std::map<std::string, std::string> fuzz_inputs(const std::string& target);

}  // namespace zark::testing
