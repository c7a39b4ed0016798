/*
 * Reserves and commits each block in one VirtualAlloc call, so VirtualFree releases it without its
 * size.
 */
#include "support/large_memory.h"

#include <windows.h>

namespace zark {

void* allocate_large(size_t size) {
  if (size == 0) return nullptr;
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void release_large(void* block, size_t /*size*/) {
  if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace zark
