// Method 6 for the archive writer: the entry's data as a ZAR stream, one
// block per 32,768 input bytes.
#pragma once

#include "writer/archive_writer.h"
#include "writer/zar_encoder.h"

namespace zark {

class zar_entry_encoder final : public entry_encoder {
 public:
  uint8_t method() const override { return method_zar; }
  uint32_t chunk_size() const override { return zar_block_size; }
  uint32_t output_capacity() const override { return zar_max_encoded_block; }
  uint32_t encode(const uint8_t* in, uint32_t size, uint8_t* out) override {
    return encoder_.encode_block(in, size, out);
  }

 private:
  zar_encoder encoder_;
};

}  // namespace zark
