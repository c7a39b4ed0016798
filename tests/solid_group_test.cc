// Solid groups (method_lzma): the catalogue's links between a group's
// entries, the solid reader against the per-entry path, the group's ends,
// a damaged stream, the packer's choice of the x86 filter, its cut into
// groups, and the encoder's options by kind of stream.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive_test_util.h"
#include "extract/entry_io.h"
#include "extract/solid_reader.h"
#include "test_util.h"
#include "codec/lzma_encoder.h"
#include "pack/packer.h"
#include "pack/solid_packer.h"

namespace zark {
namespace {

using testing::archive_ptr;
using testing::crc_of;
using testing::named;
using testing::random_bytes;

std::string text_bytes(size_t size, uint32_t seed) {
  std::string out;
  while (out.size() < size) {
    seed = seed * 1103515245u + 12345u;
    out += "line " + std::to_string(seed % 7000) + " of the listing\n";
  }
  out.resize(size);
  return out;
}

// The stream of a group holding `data`.
std::string group_stream(const std::string& data, bool x86 = false) {
  lzma_encoder encoder;
  std::string stream;
  EXPECT_TRUE(encoder.start(6, x86, lzma_input::group, data.size(), &stream));
  EXPECT_TRUE(encoder.encode(reinterpret_cast<const uint8_t*>(data.data()), data.size(), true, &stream));
  return stream;
}

class solid_group_test : public testing::archive_test {
 protected:
  // A group of `pieces`, named prefix0, prefix1, ...; `extra` bytes are
  // coded behind the last entry's.
  void add_group(const std::string& prefix, const std::vector<std::string>& pieces, const std::string& extra = "") {
    std::vector<entry_info> infos;
    std::vector<uint32_t> sizes, crcs;
    std::string all;
    for (size_t i = 0; i < pieces.size(); ++i) {
      infos.push_back(named(prefix + std::to_string(i)));
      sizes.push_back(static_cast<uint32_t>(pieces[i].size()));
      crcs.push_back(crc_of(pieces[i]));
      all += pieces[i];
    }
    ASSERT_EQ(writer_.add_group(infos, sizes, crcs, group_stream(all + extra)), write_status::ok);
    for (const std::string& p : pieces) expected_.push_back(p);
  }

  // The bytes of every entry through `solid` (null: a reader for each).
  std::vector<testing::entry_outcome> read_all(archive_handle* archive, solid_reader* solid,
                                               const std::vector<size_t>& order) {
    std::vector<testing::entry_outcome> out(archive->entries.size());
    for (size_t i : order) {
      entry_options options;
      options.solid = solid;
      out[i] = testing::carry_entry(archive, archive->entries[i], dir_.file("out" + std::to_string(i)), options);
    }
    return out;
  }

  std::vector<std::string> expected_;
};

TEST_F(solid_group_test, catalogue_links_the_entries_of_a_group) {
  add_group("a", {text_bytes(1000, 1), "", text_bytes(70000, 2)});
  add_stored(named("plain"), "between");
  add_group("b", {text_bytes(5, 3)});
  archive_ptr archive = open();
  const auto& e = archive->entries;
  ASSERT_EQ(e.size(), 5u);
  EXPECT_FALSE(e[0].continues_group);
  EXPECT_TRUE(e[1].continues_group);
  EXPECT_EQ(e[1].group_offset, 1000u);
  EXPECT_EQ(e[2].group_offset, 1000u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(e[i].group_size, 71000u) << i;
    EXPECT_EQ(e[i].group_data, e[0].header_offset + e[0].header_length) << i;
  }
  EXPECT_EQ(e[1].compressed_size, 0u);
  EXPECT_EQ(e[4].group_size, 5u);
  EXPECT_NE(e[4].group_data, e[0].group_data);
}

TEST_F(solid_group_test, solid_reader_gives_what_the_per_entry_path_gives) {
  add_group("a", {text_bytes(1000, 1), "", text_bytes(200000, 2), random_bytes(70000, 3), text_bytes(10, 4)});
  add_zar(named("zar"), text_bytes(3000, 5));
  expected_.push_back(text_bytes(3000, 5));
  add_group("b", {random_bytes(100, 6), text_bytes(100000, 7)});
  archive_ptr archive = open();
  const size_t n = archive->entries.size();
  std::vector<size_t> in_order, reversed, skipping;
  for (size_t i = 0; i < n; ++i) in_order.push_back(i);
  reversed.assign(in_order.rbegin(), in_order.rend());
  skipping = {0, 3, 2, 4, 7, 1, 5, 6};

  const auto alone = read_all(archive.get(), nullptr, in_order);
  for (const std::vector<size_t>* order : {&in_order, &reversed, &skipping}) {
    for (const unsigned threads : {1u, 3u}) {
      for (const solid_handover handover : {solid_handover::streamed, solid_handover::whole_group}) {
        // With threads, the groups are decoded ahead on the workers.
        worker_context workers(threads);
        solid_reader solid(*archive, workers, handover);
        const auto kept = read_all(archive.get(), &solid, *order);
        for (size_t i = 0; i < n; ++i) {
          EXPECT_EQ(kept[i].code, alone[i].code) << "entry " << i << ", threads " << threads;
          EXPECT_TRUE(kept[i].bytes == alone[i].bytes) << "entry " << i << ", threads " << threads;
          EXPECT_EQ(kept[i].code, ok) << i;
          EXPECT_TRUE(kept[i].bytes == expected_[i]) << i;
        }
      }
    }
  }
}

TEST_F(solid_group_test, group_ends) {
  // A group whose last entry ends the stream exactly, one whose stream
  // holds more than its entries, and a file larger than a piece alone.
  add_group("exact", {text_bytes(65536, 1), text_bytes(65536, 2)});
  add_group("more", {text_bytes(100, 3), text_bytes(100, 4)}, "beyond the last entry");
  add_group("large", {random_bytes(300000, 5)});
  archive_ptr archive = open();
  // Output beyond an entry is damaged data, as for any method.
  const std::vector<error_code> codes = {ok, ok, ok, crc_error, ok};
  for (const unsigned threads : {1u, 3u}) {
    worker_context workers(threads);
    solid_reader solid(*archive, workers);
    std::vector<size_t> order = {0, 1, 2, 3, 4};
    const auto got = read_all(archive.get(), &solid, order);
    for (size_t i = 0; i < codes.size(); ++i) {
      EXPECT_EQ(got[i].code, codes[i]) << i;
      if (codes[i] == ok) {
        EXPECT_TRUE(got[i].bytes == expected_[i]) << i;
      }
      EXPECT_FALSE(codes[i] != ok && got[i].exists) << i;
    }
  }
}

TEST_F(solid_group_test, a_byte_past_the_entries_comes_before_a_fault_behind_it) {
  // The stream codes one byte more than its entry, then breaks where its
  // end marker stood (an invalid chunk control byte): the decoder makes the
  // extra byte and reports the break in the same step. Decoded ahead or
  // as written, the entry fails for the extra byte, as an overlong stream.
  const std::string data = text_bytes(100, 6);
  std::string stream = group_stream(data + "X");
  ASSERT_EQ(stream.back(), '\0');
  stream.back() = '\x03';
  ASSERT_EQ(writer_.add_group({named("over")}, {static_cast<uint32_t>(data.size())}, {crc_of(data)}, stream),
            write_status::ok);
  archive_ptr archive = open();
  for (const unsigned threads : {1u, 3u}) {
    for (const solid_handover handover : {solid_handover::streamed, solid_handover::whole_group}) {
      worker_context workers(threads);
      solid_reader solid(*archive, workers, handover);
      const auto got = read_all(archive.get(), &solid, {0});
      EXPECT_EQ(got[0].code, crc_error) << "threads " << threads;
      EXPECT_FALSE(got[0].exists) << "threads " << threads;
    }
  }
}

TEST_F(solid_group_test, every_route_meets_a_fault_at_the_same_byte) {
  // A damaged stream (found by fuzzing) after which liblzma makes between
  // 676 and 686 bytes before it reports the fault, by the output room it
  // is given. The first entry's 680 bytes are sound: decoded ahead, as
  // written, alone or after the other, it is whole and the second fails.
  static const char stream[] =
      "\x01\x00\xe0\x02\xad\x00\x23\x5d\x00\x30\x9b\x0a\x67\x24\x8e\xee\xfa\x0d\x43\x98\x8f\x65\x91"
      "\xaa\x3b\x72\x54\x2d\x2c\x39\x23\xa7\x96\xf6\x0c\x93\x52\x5a\xc9\xd7\x81\x5d\x98\x00\x00";
  ASSERT_EQ(writer_.add_group({named("a"), named("b")}, {680, 6}, {0xE981C578u, 0xCD4E2F1Du},
                              std::string(stream, sizeof stream - 1)),
            write_status::ok);
  archive_ptr archive = open();
  const std::vector<std::vector<size_t>> orders = {{0, 1}, {1, 0}, {0}, {1}};
  for (const std::vector<size_t>& order : orders) {
    for (const unsigned threads : {1u, 3u}) {
      for (const solid_handover handover : {solid_handover::streamed, solid_handover::whole_group}) {
        worker_context workers(threads);
        solid_reader solid(*archive, workers, handover);
        const auto got = read_all(archive.get(), &solid, order);
        for (size_t i : order) {
          EXPECT_EQ(got[i].code, i == 0 ? ok : archive_corrupted) << "entry " << i << ", threads " << threads;
          EXPECT_EQ(got[i].exists, i == 0) << "entry " << i << ", threads " << threads;
        }
      }
    }
  }
}

TEST_F(solid_group_test, a_damaged_stream_fails_the_rest_of_its_group_only) {
  add_group("a", {random_bytes(50000, 1), text_bytes(50000, 2), text_bytes(50000, 3)});
  add_group("b", {text_bytes(1000, 4)});
  std::string bytes = sink_.bytes;
  archive_ptr first = open();
  const archive_entry& head = first->entries[0];
  // Inside the stored (random) first part's data would only change bytes,
  // which the CRC-32 finds; a byte in the compressed part breaks the stream.
  const size_t at = static_cast<size_t>(head.group_data + head.group_stored_size - 200);
  first.reset();
  bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
  testing::opened_archive damaged(bytes);
  ASSERT_EQ(damaged.code, ok);
  for (const unsigned threads : {1u, 3u}) {
    worker_context workers(threads);
    solid_reader solid(*damaged.handle, workers);
    const auto got = read_all(damaged.handle.get(), &solid, {0, 1, 2, 3});
    EXPECT_EQ(got[0].code, ok) << threads;
    EXPECT_NE(got[2].code, ok) << threads;
    EXPECT_EQ(got[3].code, ok) << threads;
    EXPECT_TRUE(got[3].bytes == expected_[3]) << threads;
  }

  // The extract command stops at the damage; with force it goes on with
  // the next group and fails the run.
  for (const bool force : {false, true}) {
    testing::temp_dir target;
    command_options options;
    options.quiet = true;
    options.assume_yes = true;
    options.force = force;
    options.use_directory = true;
    options.extract_directory = testing::internal(target.path());
    const testing::command_run run = testing::run_captured(extract_command, *damaged.handle, options);
    EXPECT_FALSE(run.result);
    EXPECT_NE(run.err.find("a2"), std::string::npos) << run.err;
    EXPECT_EQ(std::filesystem::exists(target.file("b0")), force) << run.err;
  }
}

TEST_F(solid_group_test, the_streamed_hand_over_gives_what_the_whole_group_one_gives) {
  // Groups of many entries and some larger than a piece, so that the
  // writer follows the decoder inside a group; then the same archive with
  // a damaged byte at several places of the first group's stream.
  std::vector<std::string> many;
  for (uint32_t i = 0; i < 40; ++i) many.push_back(i % 7 == 0 ? random_bytes(3000 + i, i) : text_bytes(9000 + 37 * i, i));
  many.push_back(text_bytes(300000, 1000));
  many.push_back("");
  add_group("a", many);
  add_stored(named("plain"), "between");
  add_group("b", {text_bytes(400000, 2000), random_bytes(200000, 2001)});
  add_group("c", {text_bytes(70000, 3000)});
  const std::string intact = sink_.bytes;
  archive_ptr first = open();
  const archive_entry& head = first->entries[0];
  const int64_t stream_start = head.group_data;
  const int64_t stream_size = static_cast<int64_t>(head.group_stored_size);
  first.reset();

  struct damage_case {
    const char* name;
    int64_t at;  // from the start of the first group's stream; -1 none
  };
  const damage_case cases[] = {
      {"intact", -1},
      {"near the start", 40},
      {"in the middle", stream_size / 2},
      {"near the end", stream_size - 200},
  };
  for (const damage_case& c : cases) {
    std::string bytes = intact;
    if (c.at >= 0) bytes[static_cast<size_t>(stream_start + c.at)] ^= 0x5A;
    testing::opened_archive archive(bytes);
    ASSERT_EQ(archive.code, ok) << c.name;
    const size_t n = archive.handle->entries.size();
    std::vector<size_t> order;
    for (size_t i = 0; i < n; ++i) order.push_back(i);
    // The reference: every entry decoded on the calling thread alone.
    const auto alone = read_all(archive.handle.get(), nullptr, order);
    EXPECT_EQ(alone[n - 1].code, ok) << c.name;  // a later group is not touched
    if (c.at < 0) {
      for (size_t i = 0; i < n; ++i) EXPECT_EQ(alone[i].code, ok) << i;
    } else {
      EXPECT_NE(alone[many.size() - 1].code, ok) << c.name;
    }
    for (const unsigned threads : {2u, 3u}) {
      for (const solid_handover handover : {solid_handover::streamed, solid_handover::whole_group}) {
        worker_context workers(threads);
        solid_reader solid(*archive.handle, workers, handover);
        const auto got = read_all(archive.handle.get(), &solid, order);
        for (size_t i = 0; i < n; ++i) {
          EXPECT_EQ(got[i].code, alone[i].code) << c.name << ", entry " << i << ", threads " << threads;
          EXPECT_TRUE(got[i].bytes == alone[i].bytes) << c.name << ", entry " << i << ", threads " << threads;
          EXPECT_EQ(got[i].exists, alone[i].exists) << c.name << ", entry " << i;
          EXPECT_EQ(got[i].progress, alone[i].progress) << c.name << ", entry " << i;
        }
      }
    }
  }
}

TEST_F(solid_group_test, a_reader_left_early_stops_its_decoders) {
  // The run ends after the first entry while large groups are being
  // decoded ahead: the reader's end neither hangs nor leaves a thread
  // running (the sanitizer run checks the second).
  for (uint32_t g = 0; g < 4; ++g) add_group("g" + std::to_string(g), {text_bytes(10, g), text_bytes(600000, g + 10)});
  archive_ptr archive = open();
  for (const unsigned threads : {2u, 3u}) {
    worker_context workers(threads);
    solid_reader solid(*archive, workers);
    const auto got = read_all(archive.get(), &solid, {0});
    EXPECT_EQ(got[0].code, ok);
    EXPECT_TRUE(got[0].bytes == expected_[0]);
  }
}

TEST_F(solid_group_test, a_stream_cut_short_fails_without_waiting) {
  // The stored bytes end inside the stream after some output: the reader
  // fails the entry instead of asking the decoder again and again.
  const std::string data = text_bytes(300000, 7);
  const std::string stream = group_stream(data);
  ASSERT_EQ(writer_.add_group({named("cut")}, {static_cast<uint32_t>(data.size())}, {crc_of(data)},
                              stream.substr(0, stream.size() / 2)),
            write_status::ok);
  archive_ptr archive = open();
  worker_context workers(1);
  solid_reader solid(*archive, workers);
  const auto got = read_all(archive.get(), &solid, {0});
  EXPECT_NE(got[0].code, ok);
  EXPECT_FALSE(got[0].exists);
}

TEST_F(solid_group_test, group_links_sound_and_malformed) {
  const std::string stream = group_stream("abc");
  const auto record = [](uint64_t offset, uint16_t length = 11) {
    raw_record r = group_record_of(offset);
    r.length = length;
    return r;
  };
  struct link_case {
    const char* what;
    uint8_t method;
    uint32_t compressed;
    raw_record group;
    error_code expected;
  };
  const link_case cases[] = {
      {"an offset where the group stands", method_lzma, 0, record(3), ok},
      {"an empty record", method_lzma, 0, group_record_of(), ok},
      {"offset not where the group stands", method_lzma, 0, record(2), archive_corrupted},
      {"stored data of its own", method_lzma, 1, record(3), archive_corrupted},
      {"another method", method_stored, 0, record(3), archive_corrupted},
      {"another method, an empty record", method_stored, 0, group_record_of(), archive_corrupted},
      {"a body of another length", method_lzma, 0, [] { raw_record r; r.type = group_record; r.body = "1234"; return r; }(),
       archive_corrupted},
  };
  for (const link_case& c : cases) {
    memory_sink sink;
    archive_writer writer(sink, magic_format, utf8);
    ASSERT_EQ(writer.begin(), write_status::ok);
    ASSERT_EQ(writer.add_group({named("first")}, {3}, {crc_of("abc")}, stream), write_status::ok);
    entry_info info = named("second");
    info.extra_records.push_back(c.group);
    ASSERT_EQ(writer.write_raw(testing::raw_entry_header(info, false, c.method, c.compressed, 1, 0) +
                               std::string(c.compressed, 'x')),
              write_status::ok);
    testing::opened_archive opened(sink.bytes);
    EXPECT_EQ(opened.code, c.expected) << c.what;
    if (c.expected == ok) {
      EXPECT_EQ(opened.entry(1).group_offset, 3u) << c.what;
    }
  }
}

TEST(solid_groups, x86_programs_by_their_content) {
  std::string elf64(64, '\0');
  elf64.replace(0, 4, "\x7F" "ELF");
  elf64[5] = 1;
  elf64[18] = 62;  // x86-64
  std::string elf_arm = elf64;
  elf_arm[18] = 40;
  std::string pe(512, '\0');
  pe.replace(0, 2, "MZ");
  pe[0x3C] = static_cast<char>(0x80);
  pe.replace(0x80, 4, std::string("PE\0\0", 4));
  pe[0x84] = 0x64;
  pe[0x85] = static_cast<char>(0x86);
  std::string pe_arm = pe;
  pe_arm[0x84] = 0x64;
  pe_arm[0x85] = static_cast<char>(0xAA);
  const struct {
    const char* what;
    std::string head;
    bool program;
  } cases[] = {
      {"ELF x86-64", elf64, true},         {"ELF ARM", elf_arm, false}, {"PE AMD64", pe, true},
      {"PE ARM64", pe_arm, false},         {"text", text_bytes(4096, 1), false},
      {"MZ pointing past its head", pe.substr(0, 0x82), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_x86_program(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size()), c.program) << c.what;

  // The packer gives a program's group the x86 filter and text's none.
  testing::temp_dir dir;
  std::filesystem::create_directories(dir.file("in"));
  testing::write_whole_file(dir.file("in/prog"), elf64 + random_bytes(5000, 2));
  testing::write_whole_file(dir.file("in/notes.txt"), text_bytes(5000, 3));
  pack_options options;
  options.output = testing::internal(dir.file("out.zark"));
  options.roots.push_back({std::string(), testing::internal(dir.file("in")), std::string()});
  options.method = method_lzma;
  options.name_encoding = utf8;
  ASSERT_TRUE(pack(options).problems.empty());
  archive_handle* handle = nullptr;
  ASSERT_EQ(open_archive(&handle, options.output, testing::read_only_shared), ok);
  archive_ptr archive(handle);
  const std::string bytes = testing::read_whole_file(dir.file("out.zark"));
  int seen = 0;
  for (const archive_entry& e : archive->entries) {
    if (e.is_directory) continue;
    ASSERT_EQ(e.method, method_lzma) << e.name;
    const uint8_t filter = static_cast<uint8_t>(bytes[static_cast<size_t>(e.group_data)]);
    EXPECT_EQ(filter, e.name == "prog" ? lzma_filter_x86 : lzma_filter_none) << e.name;
    ++seen;
  }
  EXPECT_EQ(seen, 2);
}

TEST(solid_groups, runs_of_alike_files_cut_into_even_groups) {
  constexpr uint64_t mib = 1u << 20;
  struct file_spec {
    uint64_t size;
    bool program;
  };
  // Many files of `size` bytes and one kind.
  auto many = [](size_t count, uint64_t size, bool program = false) {
    return std::vector<file_spec>(count, file_spec{size, program});
  };
  auto join = [](std::vector<file_spec> a, const std::vector<file_spec>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct {
    const char* what;
    std::vector<file_spec> files;
    std::vector<uint64_t> group_sizes;  // in order; 0 for a file alone
  } cases[] = {
      {"a run under the split size: one group", many(10, mib), {10 * mib}},
      {"past the split size: two halves", many(20, mib), {10 * mib, 10 * mib}},
      {"116 MiB: two groups, not a last small one", many(116, mib), {58 * mib, 58 * mib}},
      {"150 MiB: four groups, an even count", many(150, mib), {38 * mib, 37 * mib, 38 * mib, 37 * mib}},
      {"programs apart from the rest", join(many(4, mib, true), many(3, mib)), {4 * mib, 3 * mib}},
      {"empty files and a file past the bound alone", join(join(many(2, 0), many(3, mib)), many(1, 65 * mib)),
       {0, 0, 3 * mib, 0}},
      {"a file past the bound parts a run", join(join(many(3, mib), many(1, 65 * mib)), many(2, mib)),
       {3 * mib, 0, 2 * mib}},
      {"a file's middle decides its group", {{30 * mib, false}, {4 * mib, false}, {8 * mib, false}},
       {30 * mib, 12 * mib}},
  };
  for (const auto& c : cases) {
    std::vector<source_item> items(c.files.size());
    std::vector<solid_file> files;
    for (size_t i = 0; i < items.size(); ++i) {
      items[i].status.size = static_cast<int64_t>(c.files[i].size);
      items[i].is_program = c.files[i].program;
    }
    for (const source_item& item : items) files.push_back({&item, nullptr});
    std::vector<uint64_t> sizes;
    size_t next = 0;
    for (const solid_unit& unit : plan_solid_units(files)) {
      EXPECT_EQ(unit.begin, next) << c.what;
      ASSERT_GT(unit.end, unit.begin) << c.what;
      next = unit.end;
      uint64_t total = 0;
      for (size_t i = unit.begin; i < unit.end; ++i) total += c.files[i].size;
      if (unit.is_group) {
        EXPECT_LE(total, solid_group_bound) << c.what;
      } else {
        EXPECT_EQ(unit.end, unit.begin + 1) << c.what;
      }
      sizes.push_back(unit.is_group ? total : 0);
    }
    EXPECT_EQ(next, files.size()) << c.what;
    EXPECT_EQ(sizes, c.group_sizes) << c.what;
  }
}

TEST(solid_groups, encoder_options_by_kind_of_stream) {
  // The stream's dictionary byte, and the properties byte of its first
  // LZMA2 chunk ((pb * 5 + lp) * 9 + lc) behind the chunk's control byte
  // and its two sizes. The data is text, so that the chunk is coded.
  const struct {
    const char* what;
    int level;
    bool x86;
    lzma_input input;
    uint64_t input_size;
    uint8_t dictionary;  // (2 + D % 2) << (D / 2 + 11) bytes
    uint8_t properties;
  } cases[] = {
      {"a group's whole input up to 24 MiB", 6, false, lzma_input::group, 12u << 20, 23, 4},
      {"x86 code keeps pb = 2 and the preset's 8 MiB", 6, true, lzma_input::group, 12u << 20, 22, 93},
      {"a group's dictionary is 24 MiB at -6, lc = 4", 6, false, lzma_input::group, 32u << 20, 25, 4},
      {"a group of 1 MiB", 9, false, lzma_input::group, 1u << 20, 16, 4},
      {"a small group: the smallest dictionary", 6, false, lzma_input::group, 100, 0, 4},
      {"a file alone keeps the preset's 8 MiB", 6, false, lzma_input::file_alone, 12u << 20, 22, 3},
      {"below the default level, the preset's", 1, true, lzma_input::group, 12u << 20, 16, 93},
  };
  const std::string text = text_bytes(64 << 10, 5);
  for (const auto& c : cases) {
    lzma_encoder encoder;
    std::string stream;
    ASSERT_TRUE(encoder.start(c.level, c.x86, c.input, c.input_size, &stream)) << c.what;
    // The encoder is not held to the size it was told: a piece shows the
    // options.
    const size_t piece = c.input_size < text.size() ? static_cast<size_t>(c.input_size) : text.size();
    ASSERT_TRUE(encoder.encode(reinterpret_cast<const uint8_t*>(text.data()), piece, true, &stream)) << c.what;
    ASSERT_GT(stream.size(), 7u) << c.what;
    EXPECT_EQ(static_cast<uint8_t>(stream[0]), c.x86 ? lzma_filter_x86 : lzma_filter_none) << c.what;
    EXPECT_EQ(static_cast<uint8_t>(stream[1]), c.dictionary) << c.what;
    EXPECT_EQ(static_cast<uint8_t>(stream[2]) & 0xE0, 0xE0) << c.what << ": a coded chunk that resets all";
    EXPECT_EQ(static_cast<uint8_t>(stream[7]), c.properties) << c.what;
  }
  // The packer's threads are counted with the group's larger dictionary.
  EXPECT_GT(lzma_encoder::memory_for(6, lzma_input::group, 32u << 20),
            lzma_encoder::memory_for(6, lzma_input::file_alone, 32u << 20) + (80u << 20));
}

}  // namespace
}  // namespace zark
