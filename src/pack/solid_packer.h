// The files of a pack with method_lzma, in solid groups: their order, the
// groups, and the groups coded on the worker context's threads while the
// calling thread writes the ones before them in order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/workers.h"
#include "writer/archive_writer.h"
#include "pack/pack_error.h"
#include "pack/source_tree.h"

namespace zark {

// A group holds consecutive files of one kind up to this many bytes of
// input; a larger file is a group of its own, coded as it is read. A run
// of alike files is cut into as few groups as the bound allows, of about
// equal input, and into an even number of them (at least two where it is
// larger than solid_split_size), so that two threads code and decode them
// at once without one waiting for a last small group.
constexpr uint64_t solid_group_bound = 64u << 20;
constexpr uint64_t solid_split_size = 16u << 20;

// The memory the coding threads may hold together (their groups' input and
// output and their encoders); at least one thread codes whatever it takes.
constexpr uint64_t solid_encoder_memory = 1024ull << 20;

// One file to pack, with its header built before any byte was written.
struct solid_file {
  const source_item* item = nullptr;
  const entry_header* header = nullptr;
  bool is_program() const { return item->is_program; }
};

// Writes a file alone (an empty one stored, one larger than a group coded
// as it is read): the packer's own path for one file, with its checks.
using single_file_writer = std::function<pack_error(const solid_file& file, entry_encoder& encoder)>;
// Tells the packer of a file written, and of its bytes read.
using file_written = std::function<void(const solid_file& file)>;

struct solid_settings {
  int level = 6;
  worker_context* workers = nullptr;
};

// Orders the files as they are written: empty files first, then programs
// (told by the walk, walk_settings::tell_programs) apart from the rest,
// each by extension, so that alike files share a group, then by name
// across folders, then by folder: files of one name in many folders are
// often alike. The extraction keeps the folders it entered open, so that
// taking turns between folders costs it no walk.
void order_solid_files(std::vector<solid_file>& files);

// A group of files [begin, end) coded into one stream, or a file alone.
struct solid_unit {
  size_t begin = 0;
  size_t end = 0;
  bool is_group = false;
};

// Cuts `files` (ordered) into groups (see solid_group_bound) and files
// alone: an empty file, and one larger than the bound.
std::vector<solid_unit> plan_solid_units(const std::vector<solid_file>& files);

// Writes `files` (ordered) in groups. Problems name the file at fault.
pack_error write_solid_files(archive_writer& writer, const std::vector<solid_file>& files,
                             const solid_settings& settings, const single_file_writer& write_single,
                             const file_written& written, const std::function<pack_error()>& write_failure);

// Method method_lzma for archive_writer::add_file: one file of `size` bytes
// as a group of its own.
class lzma_entry_encoder final : public entry_encoder {
 public:
  lzma_entry_encoder(int level, bool x86, uint64_t size);
  ~lzma_entry_encoder() override;
  uint8_t method() const override { return method_lzma; }
  uint32_t chunk_size() const override { return 1u << 20; }
  // A chunk's input, and what the encoder held back from the chunks before.
  uint32_t output_capacity() const override { return chunk_size() + (4u << 20); }
  uint32_t encode(const uint8_t* in, uint32_t size, uint8_t* out) override;
  bool failed() const { return failed_; }

 private:
  int level_;
  bool x86_;
  uint64_t size_;
  uint64_t taken_ = 0;
  bool started_ = false;
  bool failed_ = false;
  std::unique_ptr<class lzma_encoder> encoder_;
};

}  // namespace zark
