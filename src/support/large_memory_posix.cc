#include "support/large_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace zark {

namespace {

// The large page of x86-64 Linux.
constexpr size_t large_page = 2u << 20;

size_t rounded(size_t size) { return (size + large_page - 1) / large_page * large_page; }

}  // namespace

void* allocate_large(size_t size) {
  if (size == 0 || size > SIZE_MAX / 2) return nullptr;
  const size_t length = rounded(size);
  // One large page more than needed, so that the block can start on a
  // large page's boundary; the rest is given back.
  void* mapped = mmap(nullptr, length + large_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + large_page - 1) / large_page * large_page;
  if (aligned != start) munmap(mapped, aligned - start);
  const uintptr_t end = start + length + large_page;
  if (end != aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);  // a hint; small pages work too
#endif
  return reinterpret_cast<void*>(aligned);
}

void release_large(void* block, size_t size) {
  if (block != nullptr) munmap(block, rounded(size));
}

}  // namespace zark
