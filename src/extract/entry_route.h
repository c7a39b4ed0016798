// The ways an entry's bytes reach their output, and the one place that
// picks one for each entry. Every route gives the same bytes, progress
// calls, result and files as the plain route, which is the reference the
// others are tested against; the others only spread the work over the
// worker context's threads or leave the copying to the system.
#pragma once

#include <cstdint>

#include "archive/archive_handle.h"
#include "support/workers.h"

namespace zark {

enum class entry_route : uint8_t {
  plain,          // the method on the calling thread alone
  system_copy,    // stored: the system copies into the output file, workers fold the CRC-32
  worker_blocks,  // ZAR: the blocks from the third on decoded on the workers
  decoded_ahead,  // ZAR: decoded on a worker while earlier entries were written, then replayed
};

const char* route_name(entry_route route);

// What the route of an entry depends on besides the entry.
struct route_inputs {
  worker_context* workers = nullptr;  // null: the calling thread alone
  bool to_file = false;               // extracted to a file (not tested)
  bool decoded = false;               // the look-ahead holds the entry's record
};

// The route of `entry`. Each gate is written out there with its reason.
entry_route choose_route(const archive_entry& entry, const route_inputs& inputs);

// Whether a route can carry `entry` at all, whatever it would gain: for
// tests that force a route. The plain route carries every entry.
bool route_applies(entry_route route, const archive_entry& entry, const route_inputs& inputs);

// The stored bytes of `entry` that the system may copy: output past the
// original size fails the entry at the progress step that runs past it, so
// the copy stops before that step and leaves the rest to the method.
uint64_t system_copy_limit(const archive_entry& entry);

// The look-ahead's gates (decode_ahead.h): the entries it decodes ahead,
// and the entries it may go past while it looks for those.
bool decodes_ahead(const archive_entry& entry);
bool look_ahead_passes(const archive_entry& entry);

// Entries of at most this many stored and original bytes each are decoded
// ahead.
constexpr uint32_t decode_ahead_max_size = 128 * 1024;

}  // namespace zark
