// Large buffers that are filled as soon as they are made: the groups of
// solid archives decoded ahead and the decoders' dictionaries. They are
// taken from the system directly, aligned for its large pages and marked
// for them where it has them, so that filling 32 MiB takes a few dozen
// page faults instead of some eight thousand, which cost more than the
// decoding on a virtual machine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zark {

// `size` bytes (more than 0), or null when the system refuses them.
void* allocate_large(size_t size);
// Gives back a block of allocate_large with the size it was asked for.
void release_large(void* block, size_t size);

// A block of allocate_large, owned.
class large_buffer {
 public:
  large_buffer() = default;
  // Empty (get() null) when the memory cannot be had.
  explicit large_buffer(size_t size) : bytes_(static_cast<uint8_t*>(allocate_large(size))), size_(bytes_ ? size : 0) {}
  ~large_buffer() {
    if (bytes_ != nullptr) release_large(bytes_, size_);
  }
  large_buffer(large_buffer&& other) noexcept : bytes_(other.bytes_), size_(other.size_) {
    other.bytes_ = nullptr;
    other.size_ = 0;
  }
  large_buffer& operator=(large_buffer&& other) noexcept {
    if (this != &other) {
      if (bytes_ != nullptr) release_large(bytes_, size_);
      bytes_ = other.bytes_;
      size_ = other.size_;
      other.bytes_ = nullptr;
      other.size_ = 0;
    }
    return *this;
  }
  large_buffer(const large_buffer&) = delete;
  large_buffer& operator=(const large_buffer&) = delete;

  uint8_t* get() const { return bytes_; }
  size_t size() const { return size_; }

 private:
  uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
};

}  // namespace zark
