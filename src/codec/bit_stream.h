// The bits of a ZAR block, most significant first: the decoder's reader and
// the encoder's writer, which must agree on the order bit for bit.
#pragma once

#include <cstdint>

#include "support/byte_order.h"

namespace zark {

#if defined(__GNUC__)
#define ZARK_ALWAYS_INLINE inline __attribute__((always_inline))
#define ZARK_NOINLINE __attribute__((noinline))
#else
#define ZARK_ALWAYS_INLINE inline
#define ZARK_NOINLINE
#endif

// Bits of a block, most significant first. Only the count of bits taken is
// kept: a byte counts as fetched once its first bit is taken, which is the
// fetch-on-demand rule the end-of-block test depends on. The bytes must be
// followed by the padding their reader asks for (bit_reader_padding for the
// code trees' walk), which it may load but never takes.
struct bit_reader {
  bit_reader(const uint8_t* bytes, uint32_t byte_count, uint32_t first_bit = 0)
      : data(bytes), position(first_bit), limit(8 * byte_count) {}

  // Bytes whose first bit has been taken.
  uint32_t bytes_fetched() const { return (position + 7) >> 3; }

  // The next 64 bits from `bit` on, the first of them the highest: one
  // 8-byte load, of which the upper 57 bits are always valid.
  uint64_t window(uint32_t bit) const { return load_be64(data + (bit >> 3)) << (bit & 7); }

  const uint8_t* data;
  uint32_t position;  // bits taken
  uint32_t limit;     // 8 * number of bytes
};

// Bits readable from one window at any bit position.
constexpr uint32_t window_bits = 57;

// Bits going out to a buffer, most significant first, 32 at a time.
// Bytes past the capacity are counted, not stored. A plain struct, so that
// a coding loop can hold a copy in registers.
struct bit_writer {
  uint8_t* out = nullptr;
  uint32_t capacity = 0;
  uint32_t flushed = 0;  // bytes flushed (stored or not)
  uint64_t pending = 0;  // the latest `count` bits are not flushed yet
  uint32_t count = 0;    // 0..31 between calls

  // Whole bytes produced so far.
  uint32_t size() const { return flushed + count / 8; }
  bool overflowed() const { return size() > capacity; }
};

// Stores the bytes of `word` that fall below the capacity. Takes no
// reference to the writer, which can then live in registers.
ZARK_NOINLINE inline void store_last_bytes(uint8_t* out, uint32_t at, uint32_t capacity, uint32_t word) {
  for (uint32_t i = 0; i < 4; ++i)
    if (at + i < capacity) out[at + i] = static_cast<uint8_t>(word >> (24 - 8 * i));
}

// Appends the low n (at most 32) bits of `code`.
ZARK_ALWAYS_INLINE void put_bits(bit_writer& bits, uint64_t code, uint32_t n) {
  bits.pending = bits.pending << n | code;
  bits.count += n;
  if (bits.count >= 32) {
    bits.count -= 32;
    const auto word = static_cast<uint32_t>(bits.pending >> bits.count);
    if (bits.flushed + 4 <= bits.capacity)
      store_be32(bits.out + bits.flushed, word);
    else
      store_last_bytes(bits.out, bits.flushed, bits.capacity, word);
    bits.flushed += 4;
  }
}

// Pads the last byte with zero bits and flushes what is left. The number
// of bytes written, or 0 when they did not fit.
inline uint32_t finish_bits(bit_writer& bits) {
  const uint32_t spare = (8 - bits.count % 8) % 8;
  bits.pending <<= spare;
  bits.count += spare;
  while (bits.count > 0) {
    bits.count -= 8;
    if (bits.flushed < bits.capacity) bits.out[bits.flushed] = static_cast<uint8_t>(bits.pending >> bits.count);
    ++bits.flushed;
  }
  return bits.flushed > bits.capacity ? 0 : bits.flushed;
}

}  // namespace zark
