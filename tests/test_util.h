// Helpers shared by the unit tests.
#pragma once

#include <string>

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

std::string read_whole_file(const std::string& native_path);
void write_whole_file(const std::string& native_path, const std::string& bytes);

}  // namespace zark::testing
