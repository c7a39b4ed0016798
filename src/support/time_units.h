// Conversions between the times the archive holds (signed seconds since
// 1970-01-01 00:00:00 UTC) and the ranges that hold them: the archive's
// 32-bit fields and Windows file times (100-nanosecond units since
// 1601-01-01 UTC, 1601 to 30828).
#pragma once

#include <algorithm>
#include <cstdint>

namespace zark {

constexpr int64_t smallest_32bit_time = INT32_MIN;  // 1901-12-13 20:45:52
constexpr int64_t largest_32bit_time = INT32_MAX;   // 2038-01-19 03:14:07

// Whether the archive's 32-bit time fields hold `seconds`.
constexpr bool fits_32bit_time(int64_t seconds) {
  return seconds >= smallest_32bit_time && seconds <= largest_32bit_time;
}

// The nearest time the 32-bit fields hold.
constexpr int32_t nearest_32bit_time(int64_t seconds) {
  return static_cast<int32_t>(std::clamp(seconds, smallest_32bit_time, largest_32bit_time));
}

constexpr int64_t windows_units_per_second = 10000000;
constexpr int64_t windows_epoch_seconds = 11644473600;  // from 1601 to 1970
// The last second of 30828, the last a Windows file time shows as a date.
constexpr int64_t largest_windows_seconds = INT64_MAX / windows_units_per_second - windows_epoch_seconds;

// The Windows file time of `seconds`; the nearest one there is for a time
// before 1601 or after 30828.
constexpr uint64_t windows_time_of(int64_t seconds) {
  const int64_t since_1601 = std::clamp(seconds, -windows_epoch_seconds, largest_windows_seconds) + windows_epoch_seconds;
  return static_cast<uint64_t>(since_1601) * windows_units_per_second;
}

// The seconds since 1970 of a Windows file time, rounded down.
constexpr int64_t seconds_of_windows_time(uint64_t units) {
  const int64_t clamped = static_cast<int64_t>(std::min<uint64_t>(units, INT64_MAX));
  return clamped / windows_units_per_second - windows_epoch_seconds;
}

}  // namespace zark
