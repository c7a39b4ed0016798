// The interface through which the archive writer codes an entry's data,
// one chunk at a time, and the stored method's encoder.
#pragma once

#include <cstdint>

#include "archive/layout.h"

namespace zark {

// Turns an entry's bytes into its stored bytes, one chunk at a time.
class entry_encoder {
 public:
  virtual ~entry_encoder() = default;
  // The method code written in the entry header.
  virtual uint8_t method() const = 0;
  // Input bytes per call; only the last call of an entry takes fewer.
  virtual uint32_t chunk_size() const = 0;
  // Room that `encode` may fill in `out` for a full chunk.
  virtual uint32_t output_capacity() const = 0;
  // Encodes 1 to chunk_size() bytes; returns the number placed in `out`.
  virtual uint32_t encode(const uint8_t* in, uint32_t size, uint8_t* out) = 0;
};

// Method 0: the data as it is.
class stored_encoder final : public entry_encoder {
 public:
  uint8_t method() const override { return method_stored; }
  uint32_t chunk_size() const override { return 65536; }
  uint32_t output_capacity() const override { return 65536; }
  uint32_t encode(const uint8_t* in, uint32_t size, uint8_t* out) override;
};

}  // namespace zark
