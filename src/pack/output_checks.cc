#include "pack/output_checks.h"

#include <cerrno>
#include <string>

#include "archive/archive_handle.h"
#include "archive/layout.h"
#include "archive/pe_header.h"
#include "pack/name_rules.h"
#include "support/errors.h"
#include "support/file_handle.h"
#include "support/paths.h"
#include "support/platform.h"
#include "writer/writer_io.h"

namespace zark {

namespace {

// Status of the file at `path` with the system's identity of it, which a
// status query by path does not give everywhere; false when it cannot be
// opened.
bool identity_of(const std::string& path, file_status& status) {
  file_source file;
  if (!file.open(path)) return false;
  file.status(&status);
  return true;
}

// The same for a path in the system form.
bool identity_of_system_path(const std::string& system_path, file_status& status) {
  file_source file;
  if (!file.open_system_path(system_path)) return false;
  file.status(&status);
  return true;
}

// True when `path` holds an archive or a self-extracting file.
bool is_archive(const std::string& path, const std::string& system_path) {
  archive_handle* handle = nullptr;
  const error_code code = open_archive(&handle, path, 0, &system_path);
  if (handle != nullptr) close_archive(handle);
  return code == ok || code == bad_executable;
}

// The last component of an internal path once "." and ".." are resolved,
// as Windows resolves them before it looks at the name.
std::string resolved_file_name(const std::string& path) {
  std::vector<std::string> levels;
  for (const std::string& part : split_path(path, "\\")) {
    if (part == "..") {
      if (!levels.empty()) levels.pop_back();
    } else if (!part.empty() && part != ".") {
      levels.push_back(part);
    }
  }
  return levels.empty() ? std::string() : levels.back();
}

// True when `head` (the first bytes of a file, its DOS header when it has
// one) starts an executable of the kind; `pe_signature`: the DOS header
// points at a PE header's signature.
bool looks_like(stub_kind kind, const std::string& head, bool pe_signature) {
  switch (kind) {
    case stub_kind::windows_pe: return head.compare(0, 2, "MZ") == 0 && pe_signature;
    case stub_kind::linux_elf: return head.compare(0, 4, "\x7F" "ELF") == 0;
    default: return true;
  }
}

}  // namespace

// The output as it stands: a device name on Windows, a folder, a file that
// is no archive, one of the files to be packed; and the folder it is to be
// written in, opened.
void check_output(const pack_options& options, const std::vector<source_item>& items, const output_place& place,
                  folder_handle& folder, std::vector<pack_error>& problems) {
  const std::string& output = options.output;
  // Written through the long form of its path, such a name would be a file
  // that Windows can then neither open nor remove by its plain name.
  if (platform::path_separator == '\\' && is_windows_device_name(resolved_file_name(output))) {
    problems.push_back(pack_failure(output, "is a device name on Windows, which cannot be a file", 0,
                                    pack_advice::another_output_name));
    return;
  }
  file_status status;
  if (stat_system_path(place.path, &status) == 0) {
    if (is_directory(status)) {
      problems.push_back(pack_failure(output, "is a folder", 0, pack_advice::name_a_file));
      return;
    }
    // Never opened: a pipe would hold the run, and a device would be
    // replaced by the output.
    if (!is_regular_file(status)) {
      problems.push_back(
          pack_failure(output, "is a pipe, socket or device, not a file", 0, pack_advice::name_a_file));
      return;
    }
    file_status out;
    if (identity_of_system_path(place.path, out)) {
      for (const source_item& item : items)
        if (!item.is_directory && same_file(item.status, out))
          problems.push_back(pack_failure(item.path, "is the output; packing it would replace it", 0,
                                          pack_advice::output_elsewhere_or_exclude));
      file_status stub;
      if (!options.stub.empty() && identity_of(options.stub, stub) && same_file(stub, out))
        problems.push_back(pack_failure(output, "is the stub; writing the output there would replace it", 0,
                                        pack_advice::output_elsewhere));
    }
    if (!options.replace_any_output && !is_archive(output, place.path))
      problems.push_back(pack_failure(output, "exists and is not an archive or self-extracting file", 0,
                                      pack_advice::force_to_replace));
  }
  if (!folder.open_system_path(place.folder))
    problems.push_back(pack_failure(output, "cannot create the output", errno, pack_advice::check_output_folder));
}

pack_error check_stub(const pack_options& options) {
  const std::string& path = options.stub;
  file_status status;
  if (stat_path(path, &status) != 0) return pack_failure(path, "cannot read the stub", errno, pack_advice::readable_stub);
  if (!is_regular_file(status)) return pack_failure(path, "the stub is not a file", 0, pack_advice::readable_stub);
  // The archive's offset in the trailer is a 32-bit field.
  if (static_cast<uint64_t>(status.size) > largest_field_value - stored_crc_length)
    return pack_failure(path, "the stub is too large (4 GiB or more)", 0, pack_advice::readable_stub);
  file_handle file;
  if (!file.open(path, file_handle::read_only | file_handle::binary, file_handle::deny_write, 0))
    return pack_failure(path, "cannot read the stub", errno, pack_advice::readable_stub);
  std::string head(pe_dos_header_length, '\0');
  const int got = file.read(&head[0], static_cast<int>(head.size()));
  head.resize(got > 0 ? static_cast<size_t>(got) : 0);
  bool pe_signature = false;
  if (head.size() == pe_dos_header_length) {
    const uint32_t offset = pe_header_offset(reinterpret_cast<const uint8_t*>(head.data()));
    uint8_t signature[pe_signature_length];
    pe_signature = offset != 0 && file.seek(offset, 0) == offset &&
                   file.read(signature, sizeof signature) == static_cast<int>(sizeof signature) &&
                   is_pe_signature(signature);
  }
  if (!looks_like(options.stub_must_be, head, pe_signature))
    return pack_failure(path, options.stub_must_be == stub_kind::windows_pe
                                  ? "is not a Windows program (PE), which the Windows target needs"
                                  : "is not a Linux program (ELF), which the Linux target needs",
                        0, pack_advice::stub_of_target);
  return pack_error();
}

}  // namespace zark
