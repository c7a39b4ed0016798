/*
 * Copies the input unchanged; `out` needs room for `size` bytes.
 */
#include "codec/entry_encoder.h"

#include <cstring>

namespace zark {

uint32_t stored_encoder::encode(const uint8_t* in, uint32_t size, uint8_t* out) {
  std::memcpy(out, in, size);
  return size;
}

}  // namespace zark
