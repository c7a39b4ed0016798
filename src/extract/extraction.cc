#include "extract/extraction.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "extract/decode_ahead.h"
#include "extract/entry_io.h"
#include "extract/output_folders.h"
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

// A folder whose own bits the run leaves more open until the end: its
// levels below the target, joined by backslashes as place() takes them, and
// the entry it was extracted from (null for a folder made on the way to an
// entry). `order` tells later from earlier: the later one wins.
struct unfinished_folder {
  std::string path;
  size_t depth;
  size_t order;
  const archive_entry* entry;
};

// Gives every folder that needs it its final bits, deepest first whatever
// the archive's order: a folder's bits may close the way to those inside
// it. A folder both made on the way and extracted from its entry ends with
// the entry's bits. False when one could not be given its bits (each one
// reported).
bool finish_folders(const std::vector<const archive_entry*>& entries, output_folders& folders,
                    const std::string& target, bool use_pathnames, extraction_callbacks& callbacks) {
  if (!platform::keeps_permissions) return true;  // bits are all this pass gives
  std::vector<unfinished_folder> pending;
  if (made_folder_needs_finishing())
    for (const std::string& path : folders.made_folders())
      pending.push_back({path, folders.depth_of(path), pending.size(), nullptr});
  // Then the folders extracted from their entries, which override.
  std::vector<std::string> levels;
  for (const archive_entry* entry : entries) {
    const std::string relative = join_path(use_pathnames ? entry->directory : std::string(), entry->name);
    if (!split_system_components(relative, levels)) continue;
    std::string path;
    for (const std::string& level : levels) path = join_path(path, level);
    pending.push_back({path, levels.size(), pending.size(), entry});
  }
  std::sort(pending.begin(), pending.end(), [](const unfinished_folder& a, const unfinished_folder& b) {
    if (a.depth != b.depth) return a.depth > b.depth;
    if (a.path != b.path) return a.path < b.path;
    return a.order > b.order;
  });

  bool finished_all = true;
  for (size_t i = 0; i < pending.size(); ++i) {
    const unfinished_folder& folder = pending[i];
    if (i > 0 && pending[i - 1].path == folder.path) continue;  // an earlier word on the same folder
    if (folder.entry != nullptr && !folder_needs_finishing(*folder.entry)) continue;
    const entry_place place = folders.place(path_directory(folder.path), path_file_name(folder.path), true);
    const error_code finished = place.folder ? finish_folder(folder.entry, *place.folder, place.name) : place.failure;
    if (finished != ok) {
      finished_all = false;
      callbacks.report(finished, join_path(target, folder.path));
    }
  }
  return finished_all;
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
  char answer = options.assume_yes ? 'a' : 'y';
  // `last` decides whether the loop goes on: with force, a success after a
  // failure lets it go on past codes that end it otherwise. `failed` decides
  // the result: any entry that failed fails the run, force or not.
  error_code last = ok;
  bool failed = false;
  // The folders extracted, whose own bits may wait for the end (where the
  // system keeps such bits).
  std::vector<const archive_entry*> extracted_folders;
  for (const archive_entry& entry : archive.entries) {
    if (last != ok) failed = true;
    if (last != ok && (!options.force || last == archive_corrupted || last == out_of_memory)) break;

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
    progress_target shown = {&callbacks, &relative};
    last = extract_entry_in(&archive, entry, folder, place.name, options.progress ? forward_progress : nullptr,
                            &shown, carried);
    callbacks.report(last, last == ok ? relative : output_path);
    if (last == ok && entry.is_directory && platform::keeps_permissions) extracted_folders.push_back(&entry);
  }
  if (last != ok) failed = true;

  if (!finish_folders(extracted_folders, folders, target, options.use_pathnames, callbacks)) failed = true;
  return !failed;
}

}  // namespace zark
