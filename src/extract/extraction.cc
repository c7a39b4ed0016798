#include "extract/extraction.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "extract/decode_ahead.h"
#include "extract/entry_io.h"
#include "extract/link_io.h"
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
  // Summed without wrapping: a total past what a file can hold fails.
  for (const archive_entry& entry : archive.entries)
    total = entry.original_size > UINT64_MAX - total ? UINT64_MAX : total + entry.original_size;
  file_handle scratch;
  system_name name;
  for (int i = 0; i < 1000 && !scratch.is_open(); ++i) {
    name = system_name("chkspc" + std::to_string(i));
    folder.create_file_removed_on_interrupt(name, scratch);
  }
  if (!scratch.is_open()) return false;
  const bool room = total <= static_cast<uint64_t>(INT64_MAX) && scratch.reserve(static_cast<int64_t>(total));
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

// Asks whether the entry at `stored_path` may replace the file or link
// `name` in `folder`, unless `answer` is 'a' already, and keeps the answer.
// `known` receives what holds the name when it was looked at; `asked`
// points at it then. False when the entry is to be left.
bool may_replace(const folder_handle& folder, const system_name& name, const std::string& stored_path,
                 extraction_callbacks& callbacks, char& answer, known_status& known, const known_status*& asked) {
  asked = nullptr;
  if (answer == 'a') return true;
  known.exists = folder.status(name, &known.status);
  if (known.exists || errno == ENOENT) asked = &known;
  if (known.exists && !known.status.is_other_name && (is_regular_file(known.status) || is_link(known.status))) {
    answer = callbacks.question(stored_path);
    if (answer == 'n') return false;
  }
  return true;
}

// The path below the target of an entry, or a refusal: anything that could
// lead out of the target, or that the system would take for something else
// than a name, and a path longer than the bound.
bool relative_path_of(const archive_entry& entry, bool use_pathnames, std::string& stored_path,
                      std::string& relative) {
  stored_path = join_path(entry.directory, entry.name);
  relative = use_pathnames ? stored_path : entry.name;
  return is_safe_relative_path(relative) && relative.size() <= max_relative_path;
}

// Makes the links, whose paths were judged in their turn, once every other
// entry is written. False when one failed; each failure is reported and the
// others go on.
bool make_links(const std::vector<const archive_entry*>& links, const std::string& target,
                const extraction_options& options, output_folders& folders, extraction_callbacks& callbacks,
                char& answer) {
  bool made_all = true;
  temporary_names temporaries("l");
  for (const archive_entry* link : links) {
    const archive_entry& entry = *link;
    std::string stored_path, relative;
    relative_path_of(entry, options.use_pathnames, stored_path, relative);
    const entry_place place = folders.place(options.use_pathnames ? entry.directory : std::string(), entry.name, false);
    known_status known;
    const known_status* asked = nullptr;
    error_code result = place.failure;
    if (place.folder != nullptr) {
      if (!may_replace(*place.folder, place.name, stored_path, callbacks, answer, known, asked)) continue;
      result = extract_link_in(entry, *place.folder, place.name, place.depth, temporaries);
    }
    if (result != ok) made_all = false;
    const bool in_directory = place.folder == nullptr && place.failed_in_directory;
    callbacks.report(result, result == ok ? relative : in_directory ? entry.directory : join_path(target, relative));
  }
  return made_all;
}

// A folder whose own bits (where the system keeps them) and times wait for
// the end: its levels below the target, joined by backslashes as place()
// takes them, and the entry it was extracted from (null for a folder made on
// the way to an entry). `order` tells later from earlier: the later one
// wins.
struct unfinished_folder {
  std::string path;
  size_t depth;
  size_t order;
  const archive_entry* entry;
};

// Where the system keeps no permission bits, only the folders' times
// remain, which need no order: a folder's time changes with what is made
// in it, never with what is done to the folders inside it. Archive order,
// so that a later entry of a folder has the last word.
bool finish_folder_times(const std::vector<const archive_entry*>& entries, output_folders& folders,
                         const std::string& target, bool use_pathnames, extraction_callbacks& callbacks) {
  bool finished_all = true;
  for (const archive_entry* entry : entries) {
    const std::string directory = use_pathnames ? entry->directory : std::string();
    const entry_place place = folders.place(directory, entry->name, true);
    const error_code finished = place.folder ? finish_folder(entry, false, *place.folder, place.name) : place.failure;
    if (finished != ok) {
      finished_all = false;
      callbacks.report(finished, join_path(target, join_path(directory, entry->name)));
    }
  }
  return finished_all;
}

// Gives every folder that needs it its final bits and its entry's times,
// deepest first whatever the archive's order: a folder's bits may close the
// way to those inside it, and every name made in a folder changes its time.
// A folder both made on the way and extracted from its entry ends with the
// entry's bits, or a new folder's when the entry has none. False when one
// could not be finished (each one reported).
bool finish_folders(const std::vector<const archive_entry*>& entries, output_folders& folders,
                    const std::string& target, bool use_pathnames, extraction_callbacks& callbacks) {
  if (!platform::keeps_permissions) return finish_folder_times(entries, folders, target, use_pathnames, callbacks);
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
    // Made on the way, whatever entry came later: the latest word first,
    // the made folder's record last of its path.
    bool made = false;
    for (size_t j = i; j < pending.size() && pending[j].path == folder.path; ++j) made = made || !pending[j].entry;
    const entry_place place = folders.place(path_directory(folder.path), path_file_name(folder.path), true);
    const error_code finished =
        place.folder ? finish_folder(folder.entry, made, *place.folder, place.name) : place.failure;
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
  // The folders extracted, whose own bits (where the system keeps such
  // bits) and times wait for the end.
  std::vector<const archive_entry*> extracted_folders;
  // Links, made once every other entry is written.
  std::vector<const archive_entry*> links;
  bool stopped = false;
  // The temporary files of the run, numbered from one entry to the next.
  temporary_names temporaries;
  for (const archive_entry& entry : archive.entries) {
    if (last != ok) failed = true;
    if (last != ok && (!options.force || (last == archive_corrupted && !group_damaged) || last == out_of_memory)) {
      stopped = true;
      break;
    }
    std::string stored_path, relative;
    if (!relative_path_of(entry, options.use_pathnames, stored_path, relative)) {
      last = invalid_parameter;
      callbacks.report(last, stored_path);
      continue;
    }
    const std::string output_path = join_path(target, relative);
    // Links wait until every other entry is written; a system that makes
    // none skips them, and the run fails, without stopping.
    if (is_link_entry(entry)) {
      if (platform::makes_links) {
        links.push_back(&entry);
      } else {
        failed = true;
        callbacks.report(not_supported, output_path);
      }
      continue;
    }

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
    if (!may_replace(folder, place.name, stored_path, callbacks, answer, known, asked)) continue;

    entry_options carried;
    carried.workers = &workers;
    carried.known = asked;
    carried.decoded = ahead.take(entry);
    carried.solid = &solid;
    carried.temporaries = &temporaries;
    progress_target shown = {&callbacks, &relative};
    last = extract_entry_in(&archive, entry, folder, place.name, options.progress ? forward_progress : nullptr,
                            &shown, carried);
    callbacks.report(last, last == ok ? relative : output_path);
    group_damaged = entry.method == method_lzma && last == archive_corrupted;
    if (last == ok && entry.is_directory) extracted_folders.push_back(&entry);
  }
  if (last != ok) failed = true;
  // Links after everything else, and before the folders get their times,
  // which a link made in them would change.
  if (platform::makes_links && !stopped && !make_links(links, target, options, folders, callbacks, answer))
    failed = true;

  if (!finish_folders(extracted_folders, folders, target, options.use_pathnames, callbacks)) failed = true;
  return !failed;
}

}  // namespace zark
