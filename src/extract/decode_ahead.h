// Small compressed entries decoded on worker threads ahead of their turn,
// while the calling thread writes the entries before them. The calling
// thread reads their stored bytes (the archive reader is its alone) and
// the workers decode them into memory, recording what the method wrote,
// chunk by chunk, and the code it ended with; the entry is then written in
// its turn from that record, so that its output, progress calls and result
// are those of decoding it there and then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "archive/archive_handle.h"
#include "support/errors.h"
#include "support/workers.h"

namespace zark {

// What a method run wrote for one entry: chunk i is chunk_size[i] bytes,
// complete when chunk_position[i] stored bytes had been read. The last
// chunk, when it would have run past the entry's original size, is
// recorded without its bytes (it is never written). `result` is the code
// the run ended with.
struct decoded_entry {
  static constexpr uint32_t max_chunks = 16;
  const uint8_t* bytes = nullptr;  // the recorded chunks, one after the other
  uint32_t chunk_count = 0;
  uint32_t chunk_size[max_chunks] = {};
  uint32_t chunk_position[max_chunks] = {};
  error_code result = ok;
};

struct ahead_state;

class decode_ahead {
 public:
  // Looks ahead along `archive`'s catalogue, decoding on the pool of
  // `workers` with as many threads as its budget allows (none with fewer
  // than two). Entries are decoded ahead as decodes_ahead says, and the
  // look-ahead goes past those look_ahead_passes lets by (entry_route.h).
  // Nothing is started until an entry decoded ahead is asked for.
  decode_ahead(archive_handle& archive, worker_context& workers);
  ~decode_ahead();
  decode_ahead(const decode_ahead&) = delete;
  decode_ahead& operator=(const decode_ahead&) = delete;

  // The record of `entry`, decoded ahead; null when it was not (it is then
  // extracted as usual). Entries must be asked for in catalogue order;
  // those passed over are dropped. The record lasts until the next call.
  // Decodes further entries meanwhile.
  const decoded_entry* take(const archive_entry& entry);

 private:
  // Posts entries from the look-ahead point on while slots and room last.
  void fill();
  // Ends the workers and frees their memory.
  void release();

  archive_handle& archive_;
  worker_context& workers_;
  unsigned threads_;  // the calling thread and its workers; 0: nothing is decoded ahead
  std::unique_ptr<ahead_state> state_;
};

}  // namespace zark
