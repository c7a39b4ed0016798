// Scratch space for the fuzz targets that read an archive by name or write
// files. It lies in memory (/dev/shm) where the system offers it: on a disk
// file system, cutting and rewriting a file for every input waits for the
// disk, and creating and removing folders costs far more.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzz_scratch {

// A folder of its own for this process: <memory or temp>/<name>.<pid>. The
// caller makes and removes it.
inline std::string folder(const char* name) {
  std::string base = "/dev/shm";
  if (access(base.c_str(), W_OK) != 0) {
    const char* temp = std::getenv("TMPDIR");
    base = temp != nullptr && *temp != '\0' ? temp : "/tmp";
  }
  return base + "/" + name + "." + std::to_string(getpid());
}

// A file that holds one input at a time, kept open between inputs.
class input_file {
 public:
  explicit input_file(std::string path) : path_(std::move(path)) {
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) std::abort();
  }
  ~input_file() {
    close(fd_);
    unlink(path_.c_str());
  }

  const std::string& path() const { return path_; }

  // Makes the file hold exactly these bytes.
  void hold(const uint8_t* data, size_t size) {
    if (ftruncate(fd_, static_cast<off_t>(size)) != 0) std::abort();
    for (size_t done = 0; done < size;) {
      const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
  }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace fuzz_scratch
