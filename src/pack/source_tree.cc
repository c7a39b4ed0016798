#include "pack/source_tree.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <unordered_map>
#include <utility>

#include "codec/lzma_encoder.h"
#include "support/file_handle.h"
#include "support/names.h"
#include "support/paths.h"
#include "pack/path_pattern.h"
#include "writer/writer_io.h"

namespace zark {

namespace {

// The stored form of a given path: components split at either slash, "."
// and empty components dropped. False for a ".." component.
bool stored_form(const std::string& given, std::string& stored) {
  stored.clear();
  for (const std::string& part : split_path(given, "\\/")) {
    if (part == "..") return false;
    if (!part.empty() && part != ".") stored = join_path(stored, part);
  }
  return true;
}

bool is_absolute(const std::string& path) {
  return (!path.empty() && path[0] == internal_separator) || (path.size() >= 2 && path[1] == ':');
}

// True when `inner` is `outer` or lies below it (absolute internal paths).
bool is_within(const std::string& inner, const std::string& outer) {
  if (outer.empty() || inner.size() < outer.size() || inner.compare(0, outer.size(), outer) != 0) return false;
  return inner.size() == outer.size() || outer.back() == internal_separator || inner[outer.size()] == internal_separator;
}

// The target text of a link (system form) as ".." levels followed by
// names, "." and empty components dropped. False for an absolute target,
// a ".." after a name (which a link met on the way would take elsewhere
// than the text says), a backslash or a colon in a name, or nothing.
bool relative_link_target(const std::string& text, int& ups, std::vector<std::string>& names) {
  const std::string target = from_system_name(text);
  if (target.empty() || target[0] == '/') return false;
  ups = 0;
  names.clear();
  for (const std::string& part : split_path(target, "/")) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!names.empty()) return false;
      ++ups;
    } else if (part.find_first_of("\\:") != std::string::npos) {
      return false;
    } else {
      names.push_back(part);
    }
  }
  return ups > 0 || !names.empty();
}

size_t level_count(const std::string& stored) {
  return stored.empty() ? 0 : static_cast<size_t>(std::count(stored.begin(), stored.end(), internal_separator)) + 1;
}

// Deeper than this is taken for a loop the other checks cannot see.
constexpr int max_depth = 256;

// The most times one folder's content is stored through links. Links in
// linked folders multiply: a few dozen folders, each with two links to the
// next, would otherwise reach the last one millions of times.
constexpr int max_linked_walks = 256;

// Bytes read from the start of a file to tell a program.
constexpr uint32_t program_head_size = 4096;

// True when the open file, at its start, begins an x86 program or
// library. A read that fails tells nothing: the packing says why, in its
// turn.
bool starts_program(file_source& file) {
  uint8_t head[program_head_size];
  const int64_t got = read_full(file, head, sizeof head);
  return got > 0 && is_x86_program(head, static_cast<size_t>(got));
}

class walker {
 public:
  walker(const walk_settings& settings, source_listing& listing) : settings_(settings), listing_(listing) {}

  // A root: the path it resolves to, its stored path and the path it is
  // opened by. Returns its index for visit.
  int add_root(const std::string& real, const std::string& stored, const std::string& path) {
    roots_.push_back({real, stored, path});
    return static_cast<int>(roots_.size()) - 1;
  }

  // Where a path lies: the root it was reached from (-1: none known) and
  // whether every folder between was entered as itself, no link followed,
  // so that its stored path names the same place below the root as its path.
  struct origin {
    int root = -1;
    bool direct = false;
  };

  // One path and, for a folder, everything below it. `real` is the
  // absolute path it resolves to, as far as it is known.
  void visit(const std::string& path, const std::string& stored, const std::string& real, bool given, int depth,
             origin from) {
    if (!stored.empty() && excluded(stored)) return;
    if (depth > max_depth) {
      problem(pack_failure(path, "folders nested too deep (more than 256 levels)", 0, pack_advice::exclude));
      return;
    }
    file_status status;
    if (link_status_path(path, &status) != 0) {
      const int reason = errno;
      problem(pack_failure(path, given && reason == ENOENT ? "not found" : "cannot be read", reason,
                           given ? pack_advice::check_path : pack_advice::exclude));
      return;
    }
    std::string here = real;
    bool through_link = false;
    if (is_link(status) && !given && settings_.keep_links && from.direct && keep_link(path, stored, status, from))
      return;
    if (is_link(status)) {
      if (!follow_link(path, given, status, here)) return;
      through_link = true;
    }

    source_item item;
    item.path = path;
    item.stored_path = stored;
    item.given = given;
    item.status = status;
    if (is_directory(status)) {
      if (through_link) {
        for (const std::string& open : stack_)
          if (is_within(open, here)) {
            problem(pack_failure(path, "is a link to a folder that holds it (a loop)", 0, pack_advice::exclude));
            return;
          }
        if (++linked_walks_[here] > max_linked_walks) {
          problem(pack_failure(path, "is a link to " + with_system_separators(here) + ", whose content is stored " +
                                         std::to_string(max_linked_walks) +
                                         " times already through links (links in linked folders multiply)",
                               0, pack_advice::exclude_some_links));
          return;
        }
      }
      item.is_directory = true;
      walk_folder(item, here, depth, {from.root, from.direct && !through_link});
      return;
    }
    if (!is_regular_file(status)) {
      warning(pack_failure(path, "is a pipe, socket or device; left out"));
      return;
    }
    add_file(item);
  }

 private:
  // Follows the link `path` for visit: true with `status` and `here` of
  // what it names, false when it is a problem.
  bool follow_link(const std::string& path, bool given, file_status& status, std::string& here) {
    std::string resolved;
    if (!resolve_path(path, resolved)) {
      const int reason = errno;
      if (reason == ENOENT)
        problem(pack_failure(path, "is a link to nothing (what it names does not exist)", 0,
                             pack_advice::remove_or_exclude));
      else if (reason == ELOOP)
        problem(pack_failure(path, "is a link in a loop of links", 0, pack_advice::remove_or_exclude));
      else
        problem(pack_failure(path, "is a link that cannot be followed", reason, pack_advice::exclude));
      return false;
    }
    // What the link names may be inside and yet left out: a link must
    // not carry it in under another name.
    if (!given && left_out(resolved)) {
      problem(pack_failure(path, "is a link to " + with_system_separators(resolved) + ", which --exclude leaves out",
                           0, pack_advice::exclude_link_too));
      return false;
    }
    if (!given && !settings_.follow_links && !inside_roots(resolved)) {
      problem(pack_failure(path, "is a link to " + with_system_separators(resolved) +
                                     ", outside the paths being packed",
                           0, pack_advice::follow_links_or_exclude));
      return false;
    }
    // The status of what the link names, by its resolved path: a query
    // by the link's own path does not follow it everywhere (Windows).
    if (stat_path(resolved, &status) != 0) {
      problem(pack_failure(path, "cannot be read", errno, pack_advice::exclude));
      return false;
    }
    here = resolved;
    return true;
  }

  // A file, opened once now, so that an unreadable file is found before
  // anything is written; the open file also gives its identity everywhere
  // and, when asked, its first bytes.
  void add_file(source_item& item) {
    const std::string& path = item.path;
    file_source file;
    if (!file.open(path)) {
      problem(pack_failure(path, "cannot be read", errno, pack_advice::permissions_or_exclude));
      return;
    }
    file_status opened;
    file.status(&opened);
    // The open follows a link: one put at the name since the status was
    // taken must not carry in what it names.
    if (item.status.file_index != 0 && !same_file(opened, item.status)) {
      problem(pack_failure(path, "was replaced by another file while its folder was read", 0,
                           pack_advice::pack_when_folder_still));
      return;
    }
    item.status.device = opened.device;
    item.status.file_index = opened.file_index;
    if (settings_.tell_programs && item.status.size != 0) item.is_program = starts_program(file);
    add(item);
  }

  void walk_folder(const source_item& item, const std::string& here, int depth, origin from) {
    std::vector<std::string> names;
    if (!list_directory(item.path, names)) {
      problem(pack_failure(item.path, "cannot be read", errno, pack_advice::permissions_or_exclude));
      return;
    }
    if (!item.stored_path.empty()) add(item);
    std::sort(names.begin(), names.end());
    stack_.push_back(here);
    for (const std::string& name : names) {
      if (excluded(join_path(item.stored_path, name))) continue;
      // A backslash or colon is an ordinary character of a POSIX file name,
      // but a separator or a refused path for the extractor.
      if (name.find_first_of("\\:") != std::string::npos) {
        problem(pack_failure(item.path, "holds the name \"" + name + "\", with a backslash or a colon, which cannot be stored",
                             0, pack_advice::rename));
        continue;
      }
      visit(join_path(item.path, name), join_path(item.stored_path, name), here.empty() ? here : join_path(here, name),
            false, depth + 1, from);
    }
    stack_.pop_back();
  }

  // Keeps the link `path` (its own status `status`) as a link when its
  // target is relative and stays inside its root: true when it was kept or
  // found a problem, false to judge it as any link. The walk reached it
  // directly from its root, so its stored folder and its path's folder are
  // one place, and ".." levels lead through real folders.
  bool keep_link(const std::string& path, const std::string& stored, const file_status& status, origin from) {
    std::string text;
    int ups = 0;
    std::vector<std::string> names;
    if (from.root < 0 || !read_link_path(path, text) || !relative_link_target(text, ups, names)) return false;
    const root_place& root = roots_[static_cast<size_t>(from.root)];
    std::string named = path_directory(stored);
    if (static_cast<size_t>(ups) > level_count(named) - level_count(root.stored)) return false;
    std::string target;
    for (int i = 0; i < ups; ++i) {
      named = path_directory(named);
      target = join_path(target, "..");
    }
    for (const std::string& name : names) {
      named = join_path(named, name);
      target = join_path(target, name);
      // What it names must be stored: a link must not carry in under its
      // name what an exclusion leaves out.
      if (excluded(named)) {
        problem(pack_failure(path, "is a link to " + with_system_separators(named) + ", which --exclude leaves out", 0,
                             pack_advice::exclude_link_too));
        return true;
      }
    }
    // The same place by the root's path: the target as stored reads the
    // same once extracted.
    const std::string below = named.substr(std::min(named.size(), root.stored.size()));
    const std::string by_root =
        below.empty() ? root.path : join_path(root.path, below.substr(below[0] == internal_separator ? 1 : 0));
    std::string resolved, expected;
    const bool found = resolve_path(path, resolved);
    const int reason = errno;
    if (found ? !resolve_path(by_root, expected) || expected != resolved : reason != ENOENT) return false;
    if (!found)
      warning(pack_failure(path, "is a link to nothing (what it names does not exist); stored as a link"));
    source_item item;
    item.path = path;
    item.stored_path = stored;
    item.status = status;
    item.is_link = true;
    item.link_target = target;
    add(item);
    return true;
  }

  bool excluded(const std::string& stored) const {
    for (const std::string& pattern : settings_.exclude)
      if (excluded_by(pattern, stored)) return true;
    return false;
  }

  bool inside_roots(const std::string& resolved) const {
    for (const root_place& root : roots_)
      if (is_within(resolved, root.real)) return true;
    return false;
  }

  // True when `resolved` lies inside a root at a stored path that an
  // exclusion leaves out, itself or through a folder above it.
  bool left_out(const std::string& resolved) const {
    if (settings_.exclude.empty()) return false;
    for (const root_place& root : roots_) {
      if (!is_within(resolved, root.real)) continue;
      std::string stored = root.stored;
      if (!stored.empty() && excluded(stored)) return true;
      const std::string below = resolved.substr(root.real.size());
      const bool kept = each_path_component(below, internal_separator, [&](size_t start, size_t end) {
        if (start == end) return true;
        stored = join_path(stored, below.substr(start, end - start));
        return !excluded(stored);
      });
      if (!kept) return true;
    }
    return false;
  }

  // Lists the item once: a path reached again is the same folder, or the
  // same file by its identity; another file under a taken name is a problem.
  void add(const source_item& item) {
    const auto found = index_.emplace(item.stored_path, listing_.items.size());
    if (found.second) {
      listing_.items.push_back(item);
      return;
    }
    const source_item& first = listing_.items[found.first->second];
    if (first.is_directory && item.is_directory) return;
    if (first.is_link && item.is_link && first.link_target == item.link_target) return;
    if (!first.is_directory && !item.is_directory && same_file(first.status, item.status)) return;
    problem(pack_failure(item.path, "would be stored as " + with_system_separators(item.stored_path) + ", as " +
                                        with_system_separators(first.path) + " is",
                         0, pack_advice::pack_one_of_them));
  }

  // A path walked twice is reported once.
  void problem(const pack_error& error) {
    if (reported_.insert(error).second) listing_.problems.push_back(error);
  }
  void warning(const pack_error& error) {
    if (reported_.insert(error).second) listing_.warnings.push_back(error);
  }

  const walk_settings& settings_;
  source_listing& listing_;
  struct root_place {
    std::string real, stored, path;
  };
  std::vector<root_place> roots_;
  std::vector<std::string> stack_;  // the resolved paths of the folders being walked
  std::unordered_map<std::string, size_t> index_;
  std::unordered_map<std::string, int> linked_walks_;  // by resolved folder
  std::set<pack_error> reported_;
};

}  // namespace

void collect_sources(const std::vector<source_root>& roots, const walk_settings& settings, source_listing& listing) {
  walker walk(settings, listing);
  struct start {
    std::string path, stored, real;
    walker::origin from;
  };
  std::vector<start> starts;
  std::set<std::pair<std::string, std::string>> named;
  for (const source_root& root : roots) {
    if (!root.typed_with_backslash.empty()) {
      // Named as typed: the internal form would show the backslash as a
      // separator.
      listing.problems.push_back(pack_failure(std::string(), root.typed_with_backslash +
                                                                 ": holds a backslash, a character of a file name "
                                                                 "here, which a stored name cannot hold",
                                              0, pack_advice::rename));
      continue;
    }
    std::string stored;
    if (!stored_form(root.path, stored)) {
      listing.problems.push_back(
          pack_failure(root.path, "holds \"..\", which cannot be stored", 0, pack_advice::name_from_folder_above));
      continue;
    }
    if (stored.find(':') != std::string::npos) {
      listing.problems.push_back(pack_failure(root.path, "holds a drive or colon, which cannot be stored", 0,
                                              pack_advice::name_from_its_folder));
      continue;
    }
    // The given path is opened as written; only its separators become the
    // internal backslash.
    std::string path = root.path;
    std::replace(path.begin(), path.end(), '/', '\\');
    if (!root.directory.empty() && !is_absolute(path)) path = join_path(root.directory, path);
    if (!named.emplace(path, stored).second) continue;  // named twice
    std::string real;
    walker::origin from;
    if (resolve_path(path, real)) from = {walk.add_root(real, stored, path), true};
    starts.push_back({path, stored, real, from});
  }
  for (const start& s : starts) walk.visit(s.path, s.stored, s.real, true, 0, s.from);
}

pack_error open_found_file(const source_item& item, file_source& file) {
  if (!file.open(item.path)) return pack_failure(item.path, "cannot read", errno, pack_advice::check_file_or_exclude);
  if (item.status.file_index != 0) {
    file_status now;
    file.status(&now);
    if (!same_file(now, item.status))
      return pack_failure(item.path, "was replaced by another file while it was packed", 0,
                          pack_advice::pack_when_folder_still);
  }
  return pack_error();
}

}  // namespace zark
