#include "support/crc32.h"

#include <cstring>

namespace zark {

namespace {

// tables[0] is the classic byte table; tables[k][i] is the register after
// feeding byte i followed by k zero bytes, which lets the update fold
// sixteen bytes per step with the same result as one byte per step.
struct crc32_tables {
  uint32_t t[16][256] = {};
  constexpr crc32_tables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i;
      for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
      t[0][i] = r;
    }
    for (uint32_t i = 0; i < 256; ++i)
      for (int k = 1; k < 16; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
};

constexpr crc32_tables tables;

}  // namespace

void crc32_update(uint32_t& crc, const void* bytes, uint32_t count) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  uint32_t r = crc;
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
  crc = r;
}

}  // namespace zark
