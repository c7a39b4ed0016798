#include "support/crc32.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZARK_CRC32_CLMUL 1
#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>
#endif

namespace zark {

namespace {

// tables[0] is the classic byte table; tables[k][i] is the register after
// feeding byte i followed by k zero bytes, which lets the update fold
// sixteen bytes per step with the same result as one byte per step.
struct crc32_tables {
  uint32_t t[16][256];
  crc32_tables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i;
      for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
      t[0][i] = r;
    }
    for (uint32_t i = 0; i < 256; ++i)
      for (int k = 1; k < 16; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
};

crc32_tables tables;  // not const, so that it lies in zero-filled memory

uint32_t update_with_tables(uint32_t r, const unsigned char* p, uint32_t count) {
  const auto& t = tables.t;
  while (count >= 16) {
    uint32_t w[4];
    std::memcpy(w, p, 16);
    w[0] ^= r;  // little-endian hosts only, which both targets are
    r = t[15][w[0] & 0xFF] ^ t[14][(w[0] >> 8) & 0xFF] ^ t[13][(w[0] >> 16) & 0xFF] ^ t[12][w[0] >> 24] ^
        t[11][w[1] & 0xFF] ^ t[10][(w[1] >> 8) & 0xFF] ^ t[9][(w[1] >> 16) & 0xFF] ^ t[8][w[1] >> 24] ^
        t[7][w[2] & 0xFF] ^ t[6][(w[2] >> 8) & 0xFF] ^ t[5][(w[2] >> 16) & 0xFF] ^ t[4][w[2] >> 24] ^
        t[3][w[3] & 0xFF] ^ t[2][(w[3] >> 8) & 0xFF] ^ t[1][(w[3] >> 16) & 0xFF] ^ t[0][w[3] >> 24];
    p += 16;
    count -= 16;
  }
  while (count--) r = t[0][(r ^ *p++) & 0xFF] ^ (r >> 8);
  return r;
}

#ifdef ZARK_CRC32_CLMUL

// Folding with carry-less multiplication: four 128-bit lanes take 64 bytes
// per step, each lane multiplied by x^(512±32) mod P and added to the next
// 64 bytes; the lanes are then folded into one, reduced to 64 bits, and
// brought to the 32-bit register by a Barrett reduction. The constants are
// powers of x modulo the bit-reflected polynomial, and the reflected
// polynomial and its quotient for the reduction.
alignas(16) constexpr uint64_t fold_by_4[2] = {0x0154442bd4, 0x01c6e41596};  // x^(544), x^(480)
alignas(16) constexpr uint64_t fold_by_1[2] = {0x01751997d0, 0x00ccaa009e};  // x^(160), x^(96)
alignas(16) constexpr uint64_t fold_to_64[2] = {0x0163cd6124, 0};           // x^(64)
alignas(16) constexpr uint64_t barrett[2] = {0x01db710641, 0x01f7011641};   // P', mu

#define ZARK_CLMUL_INLINE __attribute__((target("pclmul"), always_inline)) inline

ZARK_CLMUL_INLINE __m128i load(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x times the constants' high and low halves, added to `next`.
ZARK_CLMUL_INLINE __m128i fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}

// The bytes fold in whole steps of 16 from at least 64: callers give
// counts that are multiples of 16 and at least 64.
__attribute__((target("pclmul"))) uint32_t fold_with_clmul(uint32_t r, const unsigned char* p, uint32_t count) {
  __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(r)));
  __m128i x2 = load(p + 16);
  __m128i x3 = load(p + 32);
  __m128i x4 = load(p + 48);
  p += 64;
  count -= 64;

  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(fold_by_4));
  while (count >= 64) {
    x1 = fold(x1, k, load(p));
    x2 = fold(x2, k, load(p + 16));
    x3 = fold(x3, k, load(p + 32));
    x4 = fold(x4, k, load(p + 48));
    p += 64;
    count -= 64;
  }

  // Four lanes into one, then any further 16-byte steps.
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(fold_by_1));
  x1 = fold(x1, k, x2);
  x1 = fold(x1, k, x3);
  x1 = fold(x1, k, x4);
  while (count >= 16) {
    x1 = fold(x1, k, load(p));
    p += 16;
    count -= 16;
  }

  // 128 bits to 64.
  const __m128i low_32 = _mm_setr_epi32(-1, 0, -1, 0);
  x2 = _mm_clmulepi64_si128(x1, k, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(fold_to_64));
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low_32), k, 0x00), x2);

  // Barrett reduction to 32 bits.
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(barrett));
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, low_32), k, 0x10);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, low_32), k, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

bool processor_has_clmul() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  return (c & bit_PCLMUL) != 0;
}

// Chosen once, before the program's entry runs.
const bool use_clmul = processor_has_clmul();

#else
constexpr bool use_clmul = false;
#endif

}  // namespace

void crc32_update_portable(uint32_t& crc, const void* bytes, uint32_t count) {
  crc = update_with_tables(crc, static_cast<const unsigned char*>(bytes), count);
}

void crc32_update(uint32_t& crc, const void* bytes, uint32_t count) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  uint32_t r = crc;
#ifdef ZARK_CRC32_CLMUL
  if (use_clmul && count >= 64) {
    const uint32_t folded = count & ~15u;
    r = fold_with_clmul(r, p, folded);
    p += folded;
    count -= folded;
  }
#endif
  crc = update_with_tables(r, p, count);
}

bool crc32_is_accelerated() { return use_clmul; }

}  // namespace zark
