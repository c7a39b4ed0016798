// CRC-32 of ITU-T V.42 / ISO 3309 (reflected, polynomial 0xEDB88320). The
// register starts at 0xFFFFFFFF; the checksum is its complement. The tables
// are computed once at start-up (into zero-filled memory, so that they take
// no room in the program file).
#pragma once

#include <cstdint>

namespace zark {

inline void crc32_init(uint32_t& crc) { crc = 0xFFFFFFFFu; }

// Folds `count` bytes into the register: with carry-less multiplication
// where the processor has it (chosen once, at start-up), else with tables.
void crc32_update(uint32_t& crc, const void* bytes, uint32_t count);

// The table version, which every processor runs: the same results.
void crc32_update_portable(uint32_t& crc, const void* bytes, uint32_t count);

// The register after bytes A followed by bytes B, from `crc`, the register
// after A, and `next`, the register after folding B into a register of 0
// (not one from crc32_init), B being `next_count` bytes long: so pieces
// folded apart, on other threads, join into the one register.
uint32_t crc32_combine(uint32_t crc, uint32_t next, uint64_t next_count);

// True when crc32_update multiplies without carries.
bool crc32_is_accelerated();

}  // namespace zark
