// The entries of solid groups (method_lzma) read out of their group's
// stream. One reader serves a run over the catalogue: it keeps the stream
// of the group it is in, so that the entries of a group, taken in order,
// cost one pass over the stream. An entry asked for out of turn is reached
// by decoding from its group's start (an entry before where the stream
// stands) or past the entries in between, with the same outcome.
//
// With a worker context of two threads or more, whole groups are decoded
// into memory on the workers, in catalogue order ahead of their turn, so
// that the groups of an archive are decoded on every thread; their entries
// are then handed on from memory with the outcome of decoding them there
// and then. The hand-over is streamed: the decoding thread publishes how
// many bytes of its group it has made, and the calling thread writes an
// entry as soon as its bytes are there, sleeping only when it is ahead of
// the decoder and no group is left for it to decode itself. A group larger
// than solid_ahead_max_size, or beyond the memory bound, is decoded as it
// is written instead.
//
// A damaged stream fails the entry where it breaks and every later entry of
// its group (archive_corrupted) without decoding again; the next group
// starts afresh.
#pragma once

#include <cstdint>
#include <memory>

#include "archive/archive_handle.h"
#include "codec/method.h"
#include "support/errors.h"
#include "support/workers.h"

namespace zark {

// Groups of at most this many decoded bytes are decoded ahead.
constexpr uint64_t solid_ahead_max_size = 64u << 20;
// The memory that the groups decoded ahead hold at once, their output and
// their decoders' dictionaries (as their streams' headers ask, held to the
// group's size): two groups of the packer's bound with the dictionary of
// its default level fit, and an extraction stays under 256 MiB whatever
// the level.
constexpr uint64_t solid_ahead_memory = 200u << 20;

struct solid_ahead;
class group_stream;

// How the calling thread takes a group decoded ahead: as its bytes are
// made, or once the whole group is (the reference the streamed hand-over
// is tested against).
enum class solid_handover { streamed, whole_group };

class solid_reader {
 public:
  // Decodes on the calling thread alone.
  solid_reader();
  // Decodes the groups of `archive` ahead on `workers` where it has two
  // threads or more.
  solid_reader(archive_handle& archive, worker_context& workers,
               solid_handover handover = solid_handover::streamed);
  ~solid_reader();
  solid_reader(const solid_reader&) = delete;
  solid_reader& operator=(const solid_reader&) = delete;

  // Hands the bytes of `entry` to `write` with `context`, in pieces of at
  // most 64 KiB; a piece's position is the entry's bytes made so far, its
  // end included. Stored bytes are read through the archive's data reader.
  // ok; archive_corrupted when the group's stream is damaged or ends
  // early; unknown_error when it holds more than its entries;
  // output_no_space when a write failed; out_of_memory.
  error_code run(archive_handle& archive, const archive_entry& entry, write_callback write, void* context);

 private:
  // Hands on `entry` from its group decoded ahead; false when its group is
  // not among them.
  bool run_ahead(const archive_entry& entry, write_callback write, void* context, error_code& result);

  error_code restart(archive_handle& archive, const archive_entry& entry);
  // Hands the next `count` bytes of the group to `write` unless it is null,
  // decoding them as needed; a piece's position counts from the first.
  error_code produce(uint64_t count, write_callback write, void* context);

  int64_t group_data_ = -1;   // the group the stream is in; -1 none
  uint64_t position_ = 0;     // the group's bytes handed on (or passed) so far
  error_code failed_ = ok;    // the stream broke at position_
  std::unique_ptr<group_stream> stream_;
  // The bytes made and not handed on yet, from the group position
  // buffered_from_ on: two steps' room.
  std::unique_ptr<uint8_t[]> out_;
  uint64_t buffered_from_ = 0;
  std::unique_ptr<solid_ahead> ahead_;
};

}  // namespace zark
