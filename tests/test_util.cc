/*
 * Gives the tests scratch directories, process settings changed for a scope, and bytes to work on.
 * Each class changes something in its constructor and undoes it in its destructor, so the object
 * must outlive the code that relies on it. The current directory, the size limit and the signal
 * handler belong to the whole process, so other threads see the change too.
 */
#include "test_util.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "support/names.h"

namespace zark::testing {

temp_dir::temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zark-test-XXXXXX").string();
  // mkdtemp writes the name it chose over the X's, so pattern must be writable and afterwards
  // holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

temp_dir::~temp_dir() {
  std::error_code ignored;
  // Extracted files may be read-only; make them writable before removing.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

working_directory::working_directory(const std::string& path) : saved_(std::filesystem::current_path()) {
  std::filesystem::current_path(path);
}

working_directory::~working_directory() { std::filesystem::current_path(saved_); }

file_size_limit::file_size_limit(rlim_t bytes) {
  getrlimit(RLIMIT_FSIZE, &saved_);
  saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit lowered = saved_;
  // Only the soft limit drops. The hard limit stays as it was, so the destructor may raise the
  // soft one again without privileges.
  lowered.rlim_cur = bytes;
  ok_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
}

file_size_limit::~file_size_limit() {
  // The limit goes back first, while SIGXFSZ is still ignored; otherwise a write in between could
  // end the process.
  setrlimit(RLIMIT_FSIZE, &saved_);
  std::signal(SIGXFSZ, saved_handler_);
}

std::string internal(const std::string& native) { return from_system_path(native); }

std::string random_bytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

worker_context& program_workers() {
  static worker_context workers;
  return workers;
}

std::string read_whole_file(const std::string& native_path) {
  std::ifstream in(native_path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_whole_file(const std::string& native_path, const std::string& bytes) {
  std::ofstream out(native_path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::map<std::string, std::string> fuzz_inputs(const std::string& target) {
  std::map<std::string, std::string> inputs;
  const char* source_dir = std::getenv("ZARK_SOURCE_DIR");
  if (source_dir == nullptr) return inputs;
  const std::filesystem::path root = std::filesystem::path(source_dir) / "tests" / "fixtures" / target;
  for (const char* folder : {"seeds", "findings"}) {
    std::error_code missing;
    // A folder that does not exist gives an end iterator, so the loop runs zero times and the
    // other folder still counts.
    for (const auto& file : std::filesystem::directory_iterator(root / folder, missing))
      inputs[std::string(folder) + "/" + file.path().filename().string()] = read_whole_file(file.path().string());
  }
  return inputs;
}

}  // namespace zark::testing
