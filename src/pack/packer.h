// Making an archive or a self-extracting file from files and directories on
// disk: the packer's work, below its command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/install_records.h"
#include "archive/layout.h"
#include "support/workers.h"
#include "pack/pack_error.h"
#include "pack/source_tree.h"

namespace zark {

// The lzma level that a pack takes unless told.
constexpr int default_level = 6;

// What the executable part in front of the archive must be.
enum class stub_kind { any, windows_pe, linux_elf };

struct pack_options {
  std::string output;                     // internal form, as messages show it
  std::string output_system_path;         // OUT as the system takes it; empty: output's system form
  std::vector<source_root> roots;         // what to pack
  walk_settings walk;                     // exclusions, links
  std::string stub;                       // the executable part; empty for a bare archive
  stub_kind stub_must_be = stub_kind::any;
  uint8_t format = 0;                     // magic_format or signature_format
  int name_encoding = 17;                 // magic format: 1, 2, 17 or 18
  // The names decide the encoding once they are known (plan_pack in
  // pack_plan.h); name_encoding is then not read.
  bool encoding_by_names = false;
  bool store = false;                     // method 0 for every file (--store, -m store)
  // method_zar, or method_lzma: solid groups (solid_packer.h) at `level`.
  uint8_t method = method_zar;
  int level = default_level;
  bool windows_names = false;             // refuse names that Windows cannot create
  bool replace_any_output = false;        // an existing OUT that is no archive may be replaced
  worker_context* workers = nullptr;      // the threads to code with; null: the calling thread alone
  // The installer's records, magic format only: the program run after an
  // extraction (its path as typed), and the licence text (internal form).
  std::optional<run_command> run;
  std::optional<std::string> licence;
};

// What the packer tells while it works. Every call comes from the packing
// thread; the defaults do nothing.
class pack_feedback {
 public:
  virtual ~pack_feedback() = default;
  // A path left out with a word to the user, before anything is written.
  virtual void warning(const pack_error&) {}
  // An entry about to be written.
  virtual void adding(const source_item&) {}
  // Bytes of file data read so far of `total`; called often, also inside a
  // large file.
  virtual void progress(uint64_t, uint64_t) {}
};

// What was written.
struct pack_result {
  // Every reason the archive was not written; empty on success.
  std::vector<pack_error> problems;
  uint64_t files = 0;
  uint64_t folders = 0;
  uint64_t links = 0;          // symbolic links kept as links
  uint64_t bytes_in = 0;       // file data read
  uint64_t bytes_out = 0;      // the output's size
  uint64_t stub_bytes = 0;     // of bytes_out, the executable part and its check value
  int name_encoding = 0;       // the encoding the names were stored in
};

// Walks the paths, plans an entry for each item (pack_plan.h), checks
// every entry, the output and the stub (pack_checks.h) and, only when
// nothing is wrong, writes the archive (pack_writing.h) to a new temporary
// file beside the output and renames it into place when complete
// (pack_output.h). Problems name the file at fault;
// nothing is left behind and an existing output is not touched. The output
// is refused as an input, named or met in a folder being packed, and so is
// an existing output that is no archive unless replace_any_output. An
// interrupt of the process while writing removes the temporary file. A
// file whose size changes while it is read fails the pack.
pack_result pack(const pack_options& options, pack_feedback* feedback = nullptr);

}  // namespace zark
