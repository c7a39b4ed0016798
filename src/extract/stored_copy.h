// Stored entries moved into their output file by the system itself: the
// bytes go from the archive file to the output file in pieces without
// passing through the program, while worker threads read the same pieces
// of the archive a little ahead of the copy and fold them into the CRC-32,
// as the copy through the program folds what it reads. The copy out to the
// program, with the CRC-32, is then off the calling thread, and the copy
// finds the bytes it moves in the cache.
#pragma once

#include <cstdint>

#include "archive/layout.h"
#include "support/file_handle.h"
#include "support/workers.h"

namespace zark {

// The bytes one copy moves, and one worker folds, at a time.
constexpr uint32_t stored_copy_piece = 1u << 20;

// Entries with fewer stored bytes than this are not copied so: the copy
// and the folding beside it take a few pieces to pay for starting. The
// packer aligns the data of entries from this size on.
constexpr uint32_t stored_copy_threshold = aligned_stored_size;
static_assert(stored_copy_threshold >= 2 * stored_copy_piece, "the copy must span two pieces");

// The system copies whole pages only when the source and the output
// offsets agree within a page; otherwise it writes every page in two parts,
// and a copy through the program is faster. The output starts at offset 0,
// so the copy is made only for stored data that starts on a page
// (stored_data_alignment).

struct stored_copy_result {
  uint64_t copied = 0;        // bytes copied and folded into the CRC-32
  bool source_ended = false;  // the archive file ends there
};

// Copies up to `size` bytes of `archive` from `offset` into `output` from
// its start, folding them into `crc` as read from `archive`, and calls
// `piece_copied` with the bytes copied and folded so far as each piece is
// done, on the calling thread. The pieces are folded on the pool of
// `workers`. Copies nothing (copied 0) where it cannot: the pool lent out
// or no memory for the workers' buffers. The caller has decided that the
// copy gains (stored_copy_gains). Stops early, with what was
// copied and folded so far, at the end of the archive file as a read finds
// it (source_ended), where the system cannot copy between these files,
// when a copy fails, and when the archive cannot be read where it was
// copied from: the caller then moves the rest itself, with reads and
// writes that meet any real failure of either file as they always do.
// Neither file's position is used.
stored_copy_result copy_stored_data(file_handle& archive, int64_t offset, file_handle& output, uint64_t size,
                                    uint32_t& crc, worker_context& workers,
                                    void (*piece_copied)(uint64_t copied, void* context), void* context);

// Whether copying `size` stored bytes from archive offset `offset` by the
// system gains over the copy through the program: at least
// stored_copy_threshold bytes, an offset on stored_data_alignment, and a
// thread besides the calling one to fold them.
bool stored_copy_gains(uint64_t size, int64_t offset, const worker_context& workers);

}  // namespace zark
