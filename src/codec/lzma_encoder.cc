#include "codec/lzma_encoder.h"

#include <lzma.h>

#include <new>

#include "archive/layout.h"
#include "support/byte_order.h"

namespace zark {

namespace {

lzma_stream* as_stream(void* p) { return static_cast<lzma_stream*>(p); }

constexpr uint32_t smallest_dictionary = 4096;
// From the default level up, a group without the x86 filter takes a
// dictionary of at least group_dictionary (held to its input), a match
// length worth taking at once of at least group_nice_length with the
// match finder's search held to group_match_depth, and lc = 4. Measured
// on /usr/include in two groups of 58 MB, as streams and the coding time
// of the slower group: liblzma's preset with 16 MiB, 9.43 MB; these, 9.32
// MB at a twentieth more; 32 MiB, or the search that liblzma gives a
// length of 128, cost a fifth to a third more again.
constexpr uint32_t group_dictionary = 24u << 20;
constexpr uint32_t group_nice_length = 128;
constexpr uint32_t group_match_depth = 32;

// The options of a stream (see the header), with the dictionary held to
// its input.
bool options_for(int level, bool x86, lzma_input input, uint64_t input_size, lzma_options_lzma& options) {
  if (lzma_lzma_preset(&options, static_cast<uint32_t>(level)) != 0) return false;
  // A larger dictionary for a group of text or data: its later files find
  // their likeness further back, and the reader holds the group's size
  // for it anyway. x86 groups gain little from it for its coding time.
  if (input == lzma_input::group && !x86 && level >= lzma_default_level) {
    if (options.dict_size < group_dictionary) options.dict_size = group_dictionary;
    if (options.nice_len < group_nice_length) {
      options.nice_len = group_nice_length;
      options.depth = group_match_depth;
    }
    options.lc = 4;
  }
  if (!x86) options.pb = 0;
  if (options.dict_size > input_size) {
    options.dict_size = input_size < smallest_dictionary ? smallest_dictionary : static_cast<uint32_t>(input_size);
  }
  return true;
}

// The LZMA2 dictionary byte of the smallest size the byte can say that
// holds `size`.
uint8_t dictionary_byte(uint32_t size) {
  for (uint8_t byte = 0; byte < 40; ++byte) {
    const uint64_t says = uint64_t{2u | (byte & 1u)} << (byte / 2 + 11);
    if (says >= size) return byte;
  }
  return 40;
}

void filters_for(bool x86, lzma_options_lzma* options, lzma_filter* filters) {
  int n = 0;
  if (x86) filters[n++] = {LZMA_FILTER_X86, nullptr};
  filters[n++] = {LZMA_FILTER_LZMA2, options};
  filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
}

}  // namespace

lzma_encoder::lzma_encoder() : stream_(new (std::nothrow) lzma_stream(LZMA_STREAM_INIT)) {}

lzma_encoder::~lzma_encoder() {
  if (stream_ != nullptr) lzma_end(as_stream(stream_));
  delete as_stream(stream_);
}

bool lzma_encoder::start(int level, bool x86, lzma_input input, uint64_t input_size, std::string* out) {
  if (stream_ == nullptr) return false;
  lzma_options_lzma options;
  if (!options_for(level, x86, input, input_size, options)) return false;
  lzma_filter filters[3];
  filters_for(x86, &options, filters);
  if (lzma_raw_encoder(as_stream(stream_), filters) != LZMA_OK) return false;
  out->push_back(static_cast<char>(x86 ? lzma_filter_x86 : lzma_filter_none));
  out->push_back(static_cast<char>(dictionary_byte(options.dict_size)));
  return true;
}

bool lzma_encoder::encode(const uint8_t* in, size_t size, bool finish, std::string* out) {
  lzma_stream& s = *as_stream(stream_);
  s.next_in = in;
  s.avail_in = size;
  uint8_t buffer[64 * 1024];
  for (;;) {
    s.next_out = buffer;
    s.avail_out = sizeof buffer;
    const lzma_ret got = lzma_code(&s, finish ? LZMA_FINISH : LZMA_RUN);
    out->append(reinterpret_cast<const char*>(buffer), sizeof buffer - s.avail_out);
    if (got == LZMA_STREAM_END) return true;
    if (got != LZMA_OK) return false;
    if (s.avail_in == 0 && s.avail_out != 0 && !finish) return true;
  }
}

uint64_t lzma_encoder::memory_for(int level, lzma_input input, uint64_t input_size) {
  lzma_options_lzma options;
  if (!options_for(level, false, input, input_size, options)) return 0;
  lzma_filter filters[3];
  filters_for(false, &options, filters);
  return lzma_raw_encoder_memusage(filters);
}

bool is_x86_program(const uint8_t* head, size_t size) {
  // ELF: e_machine at 18, in the file's own byte order (byte 5: 1 little, 2 big).
  if (size >= 20 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
    const uint16_t machine = head[5] == 2 ? load_be16(head + 18) : static_cast<uint16_t>(head[18] | head[19] << 8);
    return machine == 3 || machine == 62;  // EM_386, EM_X86_64
  }
  // PE: "MZ", the header's offset at 0x3C, "PE\0\0" there, then the machine.
  if (size >= 0x40 && head[0] == 'M' && head[1] == 'Z') {
    const uint32_t at = head[0x3C] | head[0x3D] << 8 | head[0x3E] << 16 | uint32_t{head[0x3F]} << 24;
    if (at > size || size - at < 6) return false;
    const uint8_t* pe = head + at;
    if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return false;
    const uint16_t machine = static_cast<uint16_t>(pe[4] | pe[5] << 8);
    return machine == 0x14C || machine == 0x8664;  // i386, AMD64
  }
  return false;
}

}  // namespace zark
