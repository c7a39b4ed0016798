// The encoder of a solid group's stream (method_lzma), through liblzma: the
// filter byte and the LZMA2 dictionary byte, then the LZMA2 chunks of the
// group's bytes, behind the x86 branch filter for programs. The dictionary
// is never larger than the group's input, so that a reader needs no more
// memory than the group holds.
//
// The options, by level and kind of stream: liblzma's preset of the level;
// from the default level up, a group's stream without the x86 filter
// takes a dictionary of at least 24 MiB, held to its input, a nice match
// length of at least 128 and lc = 4 (x86 groups keep the preset's: they
// gained 0.4 % from a 16 MiB dictionary and packed a seventh slower;
// a file alone, larger than a group, keeps it too, so that its encoder
// beside the groups' stays small); streams without the x86 filter (text
// and other data) take pb = 0, as their literals do not follow 4-byte
// positions the way x86 code does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zark {

constexpr int lzma_default_level = 6;

// What a stream holds: a solid group's files, or one file alone.
enum class lzma_input { group, file_alone };

class lzma_encoder {
 public:
  lzma_encoder();
  ~lzma_encoder();
  lzma_encoder(const lzma_encoder&) = delete;
  lzma_encoder& operator=(const lzma_encoder&) = delete;

  // Starts a stream of `input_size` bytes at `level` (0..9, the presets of
  // xz), with the x86 filter when `x86`, as a group's stream or a file's
  // alone, and appends its header to *out. False when liblzma cannot
  // (memory).
  bool start(int level, bool x86, lzma_input input, uint64_t input_size, std::string* out);
  // Encodes `size` more bytes, appending what is ready to *out; `finish`
  // with the last of them ends the stream. False on a failure (memory).
  bool encode(const uint8_t* in, size_t size, bool finish, std::string* out);

  // The memory an encoder of `level` takes for a stream of `input_size`
  // bytes, by liblzma's own count.
  static uint64_t memory_for(int level, lzma_input input, uint64_t input_size);

 private:
  void* stream_;  // lzma_stream
};

// Whether a file starting with `head` (its first bytes, up to 4 KiB) is an
// x86 or x86-64 program or library: an ELF file for those machines, or a
// PE file whose header, where offset 0x3C points within `head`, names one.
bool is_x86_program(const uint8_t* head, size_t size);

}  // namespace zark
