#include <cinttypes>
#include <cmath>
#include <ctime>

#include "frontend/commands.h"
#include "frontend/list_format.h"
#include "frontend/report.h"
#include "support/paths.h"

namespace zark {

namespace {

const char* const verbose_header =
    "  filename\n      compressed    original    rate   crc-32  method       date     time\n";
const char* const short_header = "       compressed    original       date  filename\n";
const char* const double_rule = "============================================================================\n";
const char* const single_rule = "---------------------------------------------------------------------------\n";

// Tenths with one decimal place in a field of six columns, as "%6.1f"
// would print them. Formatted here, not by the C run time, so that every
// system prints the same digits.
std::string format_tenths(uint64_t tenths) {
  std::string text = format_decimal(tenths / 10) + '.' + static_cast<char>('0' + tenths % 10);
  if (text.size() < 6) text.insert(0, 6 - text.size(), ' ');
  return text;
}

uint64_t add_saturating(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// The columns of the sizes, each widened from its usual width where a value
// needs more, so that a space always parts it from the column before.
struct size_columns {
  int compressed_extra = 0;  // columns added to the compressed size's
  int original_extra = 0;    // and to the original size's
};

// The digits of `value` beyond `usual`.
int extra_digits(uint64_t value, int usual) {
  const int digits = static_cast<int>(format_decimal(value).size());
  return digits > usual ? digits - usual : 0;
}

size_columns columns_for(uint64_t compressed_total, uint64_t original_total) {
  // The totals are the widest values: the sizes are unsigned. 10 digits
  // (a 32-bit size) fit the usual columns.
  return {extra_digits(compressed_total, 10), extra_digits(original_total, 10)};
}

// The stored bytes listed for an entry: its own, or for an entry of a solid
// group its share of the group's stream, by its part of the group's
// decoded bytes. The shares of a group add up to its stream exactly.
uint64_t listed_compressed_size(const archive_entry& entry) {
  if (entry.method != method_lzma) return entry.compressed_size;
  if (entry.group_size == 0) return entry.continues_group ? 0 : entry.group_stored_size;
  using wide = unsigned __int128;
  const auto share_before = [&](uint64_t offset) {
    return static_cast<uint64_t>(wide{entry.group_stored_size} * offset / entry.group_size);
  };
  return share_before(entry.group_offset + entry.original_size) - share_before(entry.group_offset);
}

void print_entry(const archive_entry& entry, bool verbose, const size_columns& columns) {
  const uint64_t compressed = listed_compressed_size(entry);
  // A symbolic link shows what it points to, as ls -l does.
  const std::string name = display_name(join_path(entry.directory, entry.name) +
                                        ((entry.optional_fields & has_link_target) ? " -> " + entry.link_target : ""));
  const std::string date = format_entry_date(entry.write_time, !verbose);
  const int compressed_width = (verbose ? 16 : 17) + columns.compressed_extra;
  const int original_width = 12 + columns.original_extra;
  const std::string compressed_blank(static_cast<size_t>(columns.compressed_extra), ' ');
  const std::string original_blank(static_cast<size_t>(columns.original_extra), ' ');
  if (verbose) {
    if (entry.is_directory)
      print_output("  " + name + "\\\n" + compressed_blank + "            ---" + original_blank +
                   "         ---    --- %   ---       ---  " + date + "\n");
    else
      print_output("  " + name + format_text("\n%*" PRIu64 "%*" PRIu64 "%s %% %08" PRIX32 "  %4s %s\n",
                                             compressed_width, compressed, original_width,
                                             entry.original_size,
                                             format_entry_ratio(compressed, entry.original_size).c_str(),
                                             entry.crc32, entry.method == method_lzma ? "LZMA" : "ZAR",
                                             date.c_str()));
  } else {
    if (entry.is_directory)
      print_output(compressed_blank + "             ---" + original_blank + "         ---  " + date + "  " + name +
                   "\\\n");
    else
      print_output(format_text("%*" PRIu64 "%*" PRIu64 " %s  ", compressed_width, compressed,
                               original_width, entry.original_size, date.c_str()) +
                   name + "\n");
  }
}

}  // namespace

std::string format_entry_date(int64_t time, bool date_only) {
  const std::time_t value = static_cast<std::time_t>(time);
  const std::tm* parts = static_cast<int64_t>(value) == time ? std::localtime(&value) : nullptr;
  if (parts == nullptr) return date_only ? "----/--/--" : "----/--/-- --:--:--";
  if (date_only) return format_text("%04d/%02d/%02d", parts->tm_year + 1900, parts->tm_mon + 1, parts->tm_mday);
  return format_text("%04d/%02d/%02d %02d:%02d:%02d", parts->tm_year + 1900, parts->tm_mon + 1, parts->tm_mday,
                     parts->tm_hour, parts->tm_min, parts->tm_sec);
}

std::string format_decimal(uint64_t value) {
  return format_text("%" PRIu64, value);
}

std::string format_ratio(uint64_t compressed, uint64_t original) {
  // c * 1000 fits 64 bits unless the archive holds millions of 4 GiB
  // entries; such totals are divided in extended precision instead.
  uint64_t tenths = 1000;
  if (original != 0) {
    if (compressed <= UINT64_MAX / 1000)
      tenths = compressed * 1000 / original;
    else
      tenths = static_cast<uint64_t>(static_cast<long double>(compressed) * 1000 / original);
  }
  return format_tenths(tenths);
}

std::string format_entry_ratio(uint64_t compressed, uint64_t original) {
  if (original == 0) return format_tenths(1000);
  // The per cent figure as a double, rounded to tenths the way a correct
  // printf rounds it: from its exact binary value, ties to even.
  const double percent = static_cast<double>(compressed) * 100.0 / static_cast<double>(original);
  int exponent = 0;
  const uint64_t mantissa = static_cast<uint64_t>(std::ldexp(std::frexp(percent, &exponent), 53));
  exponent -= 53;  // percent == mantissa * 2^exponent
  const uint64_t scaled = mantissa * 10;  // below 2^57
  // A per cent figure of 2^52 or more (sizes past 32 bits) is a whole
  // number: it prints as it is, up to the largest 64-bit value, which
  // stands for any figure beyond (a damaged header's).
  if (exponent >= 0)
    return format_decimal(percent < 18446744073709551615.0 ? static_cast<uint64_t>(percent) : UINT64_MAX) + ".0";
  const int shift = -exponent;
  if (shift > 58) return format_tenths(0);  // below 0.05, no tie possible
  const uint64_t tenths = scaled >> shift;
  const uint64_t rest = scaled - (tenths << shift);
  const uint64_t half = uint64_t{1} << (shift - 1);
  return format_tenths(tenths + ((rest > half || (rest == half && (tenths & 1) != 0)) ? 1 : 0));
}

bool list_command(archive_handle& archive, const command_options& options, worker_context&) {
  if (archive.entry_count == 0) {
    report_notice("\nCould not find file in ", archive.path);
    return true;
  }
  const bool verbose = options.verbose;
  print_output(verbose ? verbose_header : short_header);
  print_output(double_rule);

  // Totals past 64 bits (entries of up to 2^63 - 1 bytes each) show the
  // largest value instead of wrapping.
  uint64_t compressed_total = 0;
  uint64_t original_total = 0;
  for (const archive_entry& entry : archive.entries) {
    compressed_total = add_saturating(compressed_total, listed_compressed_size(entry));
    original_total = add_saturating(original_total, entry.original_size);
  }
  const size_columns columns = columns_for(compressed_total, original_total);
  uint64_t count = 0;
  for (const archive_entry& entry : archive.entries) {
    if (verbose && count != 0) print_output(single_rule);
    print_entry(entry, verbose, columns);
    ++count;
  }
  print_output(double_rule);

  file_status status;
  archive.file.commit_stat(&status);
  const std::string archive_date = format_entry_date(status.modification_time, !verbose);
  const std::string compressed_text = format_decimal(compressed_total);
  const std::string original_text = format_decimal(original_total);
  const std::string count_text = format_decimal(count);
  const int original_width = 12 + columns.original_extra;
  if (verbose)
    print_output(format_text("Total%5s files\n%*s%*s%s %%                  %s\n", count_text.c_str(),
                             16 + columns.compressed_extra, compressed_text.c_str(), original_width,
                             original_text.c_str(), format_ratio(compressed_total, original_total).c_str(),
                             archive_date.c_str()));
  else
    print_output(format_text("Total: %*s%*s %s%7s files\n", 10 + columns.compressed_extra, compressed_text.c_str(),
                             original_width, original_text.c_str(), archive_date.c_str(), count_text.c_str()));
  return true;
}

}  // namespace zark
