// memcpy for the Linux stub, in place of musl's. liblzma's decoder copies
// every match that does not overlap itself with memcpy, a few to a few
// hundred bytes at a time, and its output out of the dictionary; musl's
// x86-64 memcpy moves such copies a byte at a time up to an 8-byte boundary
// and then with `rep movsq`, whose start-up alone outweighs a short copy,
// so that copying took as long as decoding. This one copies short lengths
// with two overlapping loads and stores, middle lengths with 16-byte
// vectors, and long ones with `rep movsb`, which processors since 2013 run
// at full speed. Linked before musl's C library, it is the one the program
// uses, with a memmove of the same kind.
#if defined(__x86_64__)

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace {

template <typename T>
inline T load(const unsigned char* p) {
  T v;
  __builtin_memcpy(&v, p, sizeof v);  // a plain load: fixed sizes are never calls
  return v;
}

template <typename T>
inline void store(unsigned char* p, T v) {
  __builtin_memcpy(p, &v, sizeof v);
}

// Below this, a vector loop beats `rep movsb`'s start-up.
constexpr size_t string_move_from = 2048;

// Copies forward, each piece read before the stores that could reach it:
// right for any overlap with `d` below `s` too, as memmove needs.
// The loop must stay a loop: GCC would otherwise see a copy in it and call
// memcpy, which is this function.
__attribute__((always_inline, optimize("no-tree-loop-distribute-patterns"))) inline void copy_forward(unsigned char* d,
                                                                                        const unsigned char* s,
                                                                                        size_t n) {
  if (n <= 16) {
    if (n >= 8) {
      const uint64_t a = load<uint64_t>(s), b = load<uint64_t>(s + n - 8);
      store(d, a);
      store(d + n - 8, b);
    } else if (n >= 4) {
      const uint32_t a = load<uint32_t>(s), b = load<uint32_t>(s + n - 4);
      store(d, a);
      store(d + n - 4, b);
    } else if (n != 0) {
      const unsigned char a = s[0], b = s[n / 2], c = s[n - 1];
      d[0] = a;
      d[n / 2] = b;
      d[n - 1] = c;
    }
    return;
  }
  if (n <= 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 16), b);
    return;
  }
  if (n >= string_move_from) {
    __asm__ volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return;
  }
  // 32 bytes a step; the last 32 bytes, read first, end it wherever the
  // steps stop.
  const __m128i tail_a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 32));
  const __m128i tail_b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16));
  unsigned char* const end = d + n - 32;
  while (d < end) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), b);
    d += 32;
    s += 32;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(end), tail_a);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(end + 16), tail_b);
}

}  // namespace

extern "C" {

void* memcpy(void* __restrict to, const void* __restrict from, size_t n) {
  copy_forward(static_cast<unsigned char*>(to), static_cast<const unsigned char*>(from), n);
  return to;
}

// musl's memmove shares musl's memcpy, so it is replaced along with it.
__attribute__((optimize("no-tree-loop-distribute-patterns"))) void* memmove(void* to, const void* from, size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  // Unless the target starts inside the source, a forward copy is right.
  if (reinterpret_cast<uintptr_t>(d) - reinterpret_cast<uintptr_t>(s) >= n || n <= 32) {
    copy_forward(d, s, n);
    return to;
  }
  // Backward, 16 bytes a step from the end; the first 16, read first, end
  // it.
  const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  size_t i = n;
  while (i > 16) {
    i -= 16;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), v);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), head);
  return to;
}

}  // extern "C"

#endif
