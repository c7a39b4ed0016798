#include "codec/crc32.h"

#include <cstring>

namespace zark {

namespace {

// tables[0] is the classic byte table; tables[k][i] is the register after
// feeding byte i followed by k zero bytes, which lets the update fold eight
// bytes per step with the same result as one byte per step.
struct crc32_tables {
  uint32_t t[8][256] = {};
  constexpr crc32_tables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i;
      for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
      t[0][i] = r;
    }
    for (uint32_t i = 0; i < 256; ++i)
      for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
};

constexpr crc32_tables tables;

}  // namespace

void crc32_update(uint32_t& crc, const void* bytes, uint32_t count) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  uint32_t r = crc;
  while (count >= 8) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    lo ^= r;  // little-endian hosts only, which both targets are
    r = tables.t[7][lo & 0xFF] ^ tables.t[6][(lo >> 8) & 0xFF] ^ tables.t[5][(lo >> 16) & 0xFF] ^
        tables.t[4][lo >> 24] ^ tables.t[3][hi & 0xFF] ^ tables.t[2][(hi >> 8) & 0xFF] ^
        tables.t[1][(hi >> 16) & 0xFF] ^ tables.t[0][hi >> 24];
    p += 8;
    count -= 8;
  }
  while (count--) r = tables.t[0][(r ^ *p++) & 0xFF] ^ (r >> 8);
  crc = r;
}

}  // namespace zark
