#include "extract/extraction.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "extract/decode_ahead.h"
#include "extract/entry_io.h"
#include "extract/output_folders.h"
#include "extract/solid_reader.h"
#include "support/file_handle.h"
#include "support/folder.h"
#include "support/names.h"
#include "support/paths.h"

namespace zark {

namespace {

// The longest path below the target that an entry may have, in bytes of
// its internal form. Checked before anything is made for the entry; it
// bounds the folder levels one entry can ask for.
constexpr size_t max_relative_path = 4096;

// Proves that `folder` has room for every entry's original size by
// growing a scratch file "chkspc<n>" made fresh there (a name that exists
// is never touched), and removes it.
bool check_free_space(const folder_handle& folder, const archive_handle& archive) {
  if (!folder.is_open()) return false;
  uint64_t total = 0;
  for (const archive_entry& entry : archive.entries) total += entry.original_size;
  file_handle scratch;
  system_name name;
  for (int i = 0; i < 1000 && !scratch.is_open(); ++i) {
    name = system_name("chkspc" + std::to_string(i));
    folder.create_file_removed_on_interrupt(name, scratch);
  }
  if (!scratch.is_open()) return false;
  const bool room = scratch.reserve(static_cast<int64_t>(total));
  scratch.close();
  folder.remove(name);
  folder_handle::forget_on_interrupt();
  return room;
}

// The entry being written, for the progress callback.
struct progress_target {
  extraction_callbacks* callbacks;
  const std::string* relative;
};

void forward_progress(unsigned value, void* data) {
  const progress_target& target = *static_cast<const progress_target*>(data);
  target.callbacks->progress(*target.relative, value);
}

}  // namespace

bool extract_all(archive_handle& archive, const extraction_options& options, extraction_callbacks& callbacks,
                 worker_context& workers) {
  // '/' separates in the target as the backslash does, on every system (no
  // folder name holds one).
  std::string target = options.target;
  for (char& c : target)
    if (c == '/') c = '\\';
  if (archive.entry_count == 0) return true;
  make_directories(target);
  output_folders folders;
  folders.open(target);
  if (!options.force && !check_free_space(folders.target(), archive)) {
    callbacks.report(output_no_space, target.empty() ? std::string(".\\") : target);
    return false;
  }

  // Small entries are decoded on worker threads while earlier ones are
  // written; each is still written, asked about and reported in its turn.
  decode_ahead ahead(archive, workers);
  solid_reader solid(archive, workers);
  char answer = options.assume_yes ? 'a' : 'y';
  // `last` decides whether the loop goes on: with force, a success after a
  // failure lets it go on past codes that end it otherwise. `failed` decides
  // the result: any entry that failed fails the run, force or not.
  error_code last = ok;
  bool failed = false;
  // A damaged stream of a solid group fails the rest of that group only:
  // with force the run goes on with the next group.
  bool group_damaged = false;
  // Folders whose own bits the run must leave more open until the end.
  std::vector<const archive_entry*> unfinished_folders;
  for (const archive_entry& entry : archive.entries) {
    if (last != ok) failed = true;
    if (last != ok && (!options.force || (last == archive_corrupted && !group_damaged) || last == out_of_memory))
      break;

    const std::string stored_path = join_path(entry.directory, entry.name);
    const std::string relative = options.use_pathnames ? stored_path : entry.name;
    // Anything that could lead out of the target, or that the system would
    // take for something else than a name, is refused; so is a path longer
    // than the bound.
    if (!is_safe_relative_path(relative) || relative.size() > max_relative_path) {
      last = invalid_parameter;
      callbacks.report(last, stored_path);
      continue;
    }
    const std::string output_path = join_path(target, relative);

    // The entry's folder, reached from the target one level at a time
    // without entering a link, at every separator the system will see.
    const entry_place place =
        folders.place(options.use_pathnames ? entry.directory : std::string(), entry.name, entry.is_directory);
    if (place.folder == nullptr) {
      last = place.failure;
      callbacks.report(last, place.failed_in_directory ? entry.directory : output_path);
      continue;
    }
    const folder_handle& folder = *place.folder;

    // A file or link of the entry's name is asked about; a link counts as
    // a file, and it is the link that is replaced.
    known_status known;
    const known_status* asked = nullptr;
    if (answer != 'a') {
      known.exists = folder.status(place.name, &known.status);
      if (known.exists || errno == ENOENT) asked = &known;
      if (known.exists && !known.status.is_other_name && (is_regular_file(known.status) || is_link(known.status))) {
        answer = callbacks.question(stored_path);
        if (answer == 'n') continue;
      }
    }

    entry_options carried;
    carried.workers = &workers;
    carried.known = asked;
    carried.decoded = ahead.take(entry);
    carried.solid = &solid;
    progress_target shown = {&callbacks, &relative};
    last = extract_entry_in(&archive, entry, folder, place.name, options.progress ? forward_progress : nullptr,
                            &shown, carried);
    callbacks.report(last, last == ok ? relative : output_path);
    group_damaged = entry.method == method_lzma && last == archive_corrupted;
    if (last == ok && folder_needs_finishing(entry)) unfinished_folders.push_back(&entry);
  }
  if (last != ok) failed = true;

  // Inner folders first, as an archive lists a folder before what it holds:
  // a folder's bits may close the way to those inside it.
  for (auto it = unfinished_folders.rbegin(); it != unfinished_folders.rend(); ++it) {
    const archive_entry& entry = **it;
    const std::string directory = options.use_pathnames ? entry.directory : std::string();
    const entry_place place = folders.place(directory, entry.name, true);
    const error_code finished = place.folder ? finish_folder(entry, *place.folder, place.name) : place.failure;
    if (finished != ok) {
      failed = true;
      callbacks.report(finished, join_path(target, join_path(directory, entry.name)));
    }
  }
  return !failed;
}

}  // namespace zark
