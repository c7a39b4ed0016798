// Turning one catalogue entry into a result: extract_entry_in writes it to a
// file (or creates its directory) with its times, attributes and, on POSIX,
// its permission bits; test_entry decodes it and discards the bytes. Both
// check the CRC-32 and report progress; finish_folder gives a folder its
// final state once the run has filled it.
//
// Where nothing holds the entry's name, the file is made under that name
// itself; where a file or link holds it, the entry is written to a new
// temporary file beside it and moved over the name only once its CRC-32
// passed and its times and attributes were set. A failure at any point
// removes the file being written and leaves a file that was there before
// untouched. Nothing existing is opened for writing, so a link at the name
// is replaced, never written through.
#pragma once

#include <string>

#include "archive/archive_handle.h"
#include "extract/entry_route.h"
#include "support/errors.h"
#include "support/file_handle.h"
#include "support/folder.h"
#include "support/unique_name.h"

namespace zark {

struct decoded_entry;
class solid_reader;

// Receives tenths of a per cent (0..1000) of the entry's stored bytes read,
// and the data the command supplied.
using progress_callback = void (*)(unsigned value, void* data);

// The context handed to a method's run for one entry.
struct transfer_context {
  byte_reader* archive_data = nullptr;  // positioned at the entry's stored data
  file_handle* output = nullptr;        // extract only
  uint64_t compressed_size = 0;
  uint64_t consumed = 0;
  uint64_t original_size = 0;
  uint64_t produced = 0;    // output bytes so far
  bool oversize = false;    // the output ran past original_size
  uint32_t crc = 0;
  // Stored bytes the system copied into the output before the method ran:
  // the method's positions count from there.
  uint64_t copied = 0;
  // Nonzero for the stored method, whose output stands for the stored bytes
  // read: progress is reported once per this many of them.
  uint32_t progress_step = 0;
  progress_callback progress = nullptr;
  void* progress_data = nullptr;
};

// What a caller already learned of an output name with status_in: whether
// it answered (something is there) and what.
struct known_status {
  bool exists = false;
  file_status status;
};

// How one entry is carried, besides the entry itself.
struct entry_options {
  // The threads the entry may use; null keeps everything on the calling
  // thread (the plain route).
  worker_context* workers = nullptr;
  // What the caller already learned of the output name (extract only);
  // null: the name is looked at here.
  const known_status* known = nullptr;
  // The entry decoded ahead (decode_ahead), written instead of decoding it
  // again: the outcome is the same.
  const decoded_entry* decoded = nullptr;
  // The reader of solid groups that a run over the catalogue keeps, so
  // that the entries of a group cost one pass over its stream; null: one
  // made for the entry alone.
  solid_reader* solid = nullptr;
  // For tests: the route to take instead of the one choose_route picks,
  // where it can carry the entry (route_applies; else the plain route).
  const entry_route* forced_route = nullptr;
  // When not null, receives the route that ran: the plain route where the
  // chosen one could not start (the system could not copy, the workers
  // could not be had, the entry had fewer than three blocks).
  entry_route* route_taken = nullptr;
  // The names of the temporary files that the run makes beside the names
  // they replace; null: names numbered for this entry alone.
  temporary_names* temporaries = nullptr;
};

// Writes `entry` as `name` (one component) in the open
// folder `folder`. A file entry whose name holds a folder, a pipe, a device
// or a read-only file is refused before anything is decoded
// (permission_denied). A directory entry makes the folder `name` (an
// existing one will do) without entering a link. Output beyond the entry's
// original size, and a stream that does not decode, fail it with
// crc_error, as test_entry reports them. Codes: invalid_handle,
// cannot_write (folder not made), the errno rule for a file that cannot be
// made, output_no_space, out_of_memory, archive_corrupted, unknown_error,
// not_supported (a method without a table), crc_error.
error_code extract_entry_in(archive_handle* archive, const archive_entry& entry, const folder_handle& folder,
                            const system_name& name, progress_callback progress, void* progress_data,
                            const entry_options& options = entry_options());

// Whether an entry may be written as `name` in `folder`, by what holds the
// name now: a folder, pipe or device is never replaced, nor a file the
// system protects from writing; a file or link is replaced only by the
// finished output. ok, or the code to fail with.
error_code check_replaceable(const folder_handle& folder, const system_name& name);

// Whether a folder made on the way to an entry (open to its owner only
// while the run fills it) ends with other bits: those that the process's
// mask allows any new folder.
bool made_folder_needs_finishing();

// A directory entry's folder keeps read, write and search for its owner
// while the run fills it, and its write time changes with every name made
// in it: finish_folder gives every such folder its final state once every
// entry is written (as unzip sets folders last).
//
// Gives the folder `name` in `folder` its final state, on the folder
// itself, without entering a link: the permission bits of the mode record
// of `entry`, the directory entry it was extracted from, or those of any
// new folder where it was `made` on the way to an entry and `entry` is null
// or has no mode record; then the stored times of `entry`. Codes:
// cannot_write.
error_code finish_folder(const archive_entry* entry, bool made, const folder_handle& folder,
                         const system_name& name);

// Decodes `entry` and checks its CRC-32: ok, invalid_handle, out_of_memory,
// not_supported, or crc_error for any decoding failure (output beyond the
// original size included). `options.known` does not apply.
error_code test_entry(archive_handle* archive, const archive_entry& entry, progress_callback progress,
                      void* progress_data, const entry_options& options = entry_options());

}  // namespace zark
