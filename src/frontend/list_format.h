// Text pieces of the list command's output.
#pragma once

#include <cstdint>
#include <string>

namespace zark {

// A time (seconds since 1970 UTC) in local time: "YYYY/MM/DD", or with
// date_only false "YYYY/MM/DD hh:mm:ss". A time that the local-time
// conversion cannot break down gives a placeholder of the same width.
std::string format_entry_date(int64_t time, bool date_only);

// Decimal digits, no grouping; 0 gives "0".
std::string format_decimal(uint64_t value);

// The total ratio, "%6.1f" of tenths of a per cent, truncated: 100.0 when
// `original` is 0.
std::string format_ratio(uint64_t compressed, uint64_t original);

// One entry's ratio, "%6.1f" of the per cent figure, rounded as printf
// rounds it: 100.0 when `original` is 0.
std::string format_entry_ratio(uint64_t compressed, uint64_t original);

}  // namespace zark
