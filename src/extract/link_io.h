// The symbolic links an archive holds: each judged and made once every
// file and folder of the run is written, so that no entry of the run is
// written through one.
#pragma once

#include <cstddef>
#include <string>

#include "archive/archive_handle.h"
#include "support/errors.h"
#include "support/folder.h"
#include "support/unique_name.h"

namespace zark {

// Whether the entry is a symbolic link (a file entry with a link record).
inline bool is_link_entry(const archive_entry& entry) { return (entry.optional_fields & has_link_target) != 0; }

// The target of a link (internal form) as the system will hold it, for a
// link made `depth` folder levels below the target folder: ".." levels
// first, at most `depth` of them, then names, each judged as an entry's
// path is on the form the system receives. Empty when refused: nothing, an
// absolute target, a ".." after a name (a link on the way would take it
// elsewhere than the text says), an empty, "." or unsafe component, more
// ".." levels than folders above the link, or longer than a path may be.
std::string link_target_for_system(const std::string& target, size_t depth);

// Makes the link of `entry` as `name` in `folder`, `depth` levels below the
// target folder, with its stored write and access times: under a temporary
// name of the run's (`temporaries`), then moved over `name` in one step,
// replacing a file or link there (the link itself, never what it points
// to). Codes: not_supported (a system that makes no links),
// invalid_parameter (a target refused), permission_denied (a folder, pipe,
// device or read-only file at the name), the errno rule.
error_code extract_link_in(const archive_entry& entry, const folder_handle& folder, const system_name& name,
                           size_t depth, temporary_names& temporaries);

}  // namespace zark
