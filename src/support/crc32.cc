#include "support/crc32.h"

#include <cstring>

#include "support/byte_order.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZARK_CRC32_CLMUL 1
#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>
// 512-bit folding too, except on Windows, whose compilers do not keep the
// stack aligned for 512-bit values spilled there.
#ifndef _WIN32
#define ZARK_CRC32_VPCLMUL 1
#include <immintrin.h>
#endif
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
    static_assert(host_is_little_endian, "the words' lowest bytes come first in the data");
    w[0] ^= r;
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
alignas(16) constexpr uint64_t fold_by_16[2] = {0x011542778a, 0x01322d1430};  // x^(2080), x^(2016)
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

// Four lanes that have folded 64-byte steps into one, then the rest of the
// whole 16-byte steps, then the reduction to the 32-bit register.
ZARK_CLMUL_INLINE uint32_t finish_lanes(__m128i x1, __m128i x2, __m128i x3, __m128i x4, const unsigned char* p,
                                        uint32_t count) {
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(fold_by_1));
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

// The bytes fold in whole steps of 16 from at least 64: callers give
// counts that are multiples of 16 and at least 64.
__attribute__((target("pclmul"))) uint32_t fold_with_clmul(uint32_t r, const unsigned char* p, uint32_t count) {
  __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(r)));
  __m128i x2 = load(p + 16);
  __m128i x3 = load(p + 32);
  __m128i x4 = load(p + 48);
  p += 64;
  count -= 64;

  const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(fold_by_4));
  while (count >= 64) {
    x1 = fold(x1, k, load(p));
    x2 = fold(x2, k, load(p + 16));
    x3 = fold(x3, k, load(p + 32));
    x4 = fold(x4, k, load(p + 48));
    p += 64;
    count -= 64;
  }
  return finish_lanes(x1, x2, x3, x4, p, count);
}

bool processor_has_clmul() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  return (c & bit_PCLMUL) != 0;
}

#ifdef ZARK_CRC32_VPCLMUL

#define ZARK_VPCLMUL_TARGET __attribute__((target("avx512f,vpclmulqdq,pclmul")))

// Four 128-bit folds side by side: each 128-bit part of `x` times the
// constants, added to the same part of `next` (0x96: a three-way xor).
ZARK_VPCLMUL_TARGET __attribute__((always_inline)) inline __m512i fold_wide(__m512i x, __m512i k, __m512i next) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x11), _mm512_clmulepi64_epi128(x, k, 0x00), next,
                                   0x96);
}

ZARK_VPCLMUL_TARGET __attribute__((always_inline)) inline __m512i load_wide(const unsigned char* at) {
  return _mm512_loadu_si512(at);
}

// A pair of constants in each 128-bit part.
ZARK_VPCLMUL_TARGET __attribute__((always_inline)) inline __m512i constants_wide(const uint64_t (&k)[2]) {
  return _mm512_setr_epi64(static_cast<long long>(k[0]), static_cast<long long>(k[1]), static_cast<long long>(k[0]),
                           static_cast<long long>(k[1]), static_cast<long long>(k[0]), static_cast<long long>(k[1]),
                           static_cast<long long>(k[0]), static_cast<long long>(k[1]));
}

// The same folding with 512-bit registers: four of them take 256 bytes per
// step, then one takes 64 bytes per step; its four 128-bit parts are then
// the four lanes of the 128-bit version. Counts are multiples of 16 and at
// least 256.
ZARK_VPCLMUL_TARGET uint32_t fold_with_vpclmul(uint32_t r, const unsigned char* p, uint32_t count) {
  __m512i z1 = _mm512_xor_si512(load_wide(p), _mm512_setr_epi32(static_cast<int>(r), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                0, 0, 0, 0, 0));
  __m512i z2 = load_wide(p + 64);
  __m512i z3 = load_wide(p + 128);
  __m512i z4 = load_wide(p + 192);
  p += 256;
  count -= 256;

  __m512i k = constants_wide(fold_by_16);
  while (count >= 256) {
    z1 = fold_wide(z1, k, load_wide(p));
    z2 = fold_wide(z2, k, load_wide(p + 64));
    z3 = fold_wide(z3, k, load_wide(p + 128));
    z4 = fold_wide(z4, k, load_wide(p + 192));
    p += 256;
    count -= 256;
  }
  k = constants_wide(fold_by_4);
  z1 = fold_wide(z1, k, z2);
  z1 = fold_wide(z1, k, z3);
  z1 = fold_wide(z1, k, z4);
  while (count >= 64) {
    z1 = fold_wide(z1, k, load_wide(p));
    p += 64;
    count -= 64;
  }
  alignas(64) unsigned char lanes[64];
  _mm512_store_si512(lanes, z1);
  return finish_lanes(load(lanes), load(lanes + 16), load(lanes + 32), load(lanes + 48), p, count);
}

// AVX-512 with carry-less multiplication, and a system that saves the
// 512-bit registers (XCR0: SSE, AVX, mask and both upper register states).
bool processor_has_vpclmul() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  constexpr unsigned osxsave = 1u << 27, avx512f = 1u << 16, vpclmulqdq = 1u << 10;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & osxsave) == 0) return false;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0 || (b & avx512f) == 0 || (c & vpclmulqdq) == 0) return false;
  unsigned low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (low & 0xE6) == 0xE6;
}

const bool use_vpclmul = processor_has_clmul() && processor_has_vpclmul();

#endif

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
#ifdef ZARK_CRC32_VPCLMUL
  if (use_vpclmul && count >= 256) {
    const uint32_t folded = count & ~15u;
    r = fold_with_vpclmul(r, p, folded);
    p += folded;
    count -= folded;
  }
#endif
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

namespace {

// The product of two polynomials modulo P, each held as the register holds
// it: bit 31 is the coefficient of x^0, bit 0 that of x^31.
uint32_t multiply_mod_p(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
    if (a & bit) product ^= b;
    b = (b & 1) ? (b >> 1) ^ 0xEDB88320u : b >> 1;  // b times x
  }
  return product;
}

}  // namespace

uint32_t crc32_combine(uint32_t crc, uint32_t next, uint64_t next_count) {
  // Folding n zero bytes multiplies the register by x^(8n) mod P; the
  // power is built from the bits of n by repeated squaring.
  uint32_t power = 0x80000000u;   // x^0
  uint32_t square = 0x00800000u;  // x^8: one byte
  for (uint64_t n = next_count; n != 0; n >>= 1) {
    if (n & 1) power = multiply_mod_p(power, square);
    square = multiply_mod_p(square, square);
  }
  return multiply_mod_p(power, crc) ^ next;
}

}  // namespace zark
