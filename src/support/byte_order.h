// Big-endian integers, as every integer of the archive, the self-extracting
// file's trailer and the ZAR stream is stored. Loads read from and stores
// write to a buffer the caller has checked is long enough.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace zark {

inline uint16_t load_be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

inline uint32_t load_be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Whether this host keeps the lowest byte of an integer first. Code that
// takes an integer's bytes in host order asserts what it assumes.
constexpr bool host_is_little_endian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// One 8-byte load and a byte swap: the ZAR bit reader's hot path.
inline uint64_t load_be64(const uint8_t* p) {
  static_assert(host_is_little_endian, "the swap turns a little-endian load into a big-endian one");
  uint64_t value;
  std::memcpy(&value, p, sizeof value);
  return __builtin_bswap64(value);
}

inline void store_be16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}

inline void store_be32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}

inline void store_be64(uint8_t* p, uint64_t value) {
  store_be32(p, static_cast<uint32_t>(value >> 32));
  store_be32(p + 4, static_cast<uint32_t>(value));
}

// Little-endian, for the trailer and prefix block that some
// self-extracting files write in that order.
inline uint16_t load_le16(const uint8_t* p) { return static_cast<uint16_t>(p[1] << 8 | p[0]); }

inline uint32_t load_le32(const uint8_t* p) {
  return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

inline void store_le16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

inline void store_le32(uint8_t* p, uint32_t value) {
  store_le16(p, static_cast<uint16_t>(value));
  store_le16(p + 2, static_cast<uint16_t>(value >> 16));
}

// Appends to a growing byte string (the writer's headers).
inline void append_be16(std::string& out, uint16_t value) {
  uint8_t bytes[2];
  store_be16(bytes, value);
  out.append(reinterpret_cast<const char*>(bytes), 2);
}

inline void append_be32(std::string& out, uint32_t value) {
  uint8_t bytes[4];
  store_be32(bytes, value);
  out.append(reinterpret_cast<const char*>(bytes), 4);
}

}  // namespace zark
