// The planned entries: each name is encoded once, into the header the
// writer writes, and judged on those bytes; and the checks of the stub.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/layout.h"
#include "archive/pe_header.h"
#include "frontend/zark_messages.h"
#include "pack/output_checks.h"
#include "pack/pack_plan.h"
#include "support/names.h"
#include "test_util.h"
#include "writer/archive_writer.h"

namespace zark {
namespace {

using zark::testing::temp_dir;
using zark::testing::write_whole_file;

const struct {
  int encoding;
  uint8_t format;
} ways[] = {{utf8, magic_format},
            {ucs4_be, magic_format},
            {shift_jis, magic_format},
            {euc_jp, magic_format},
            {shift_jis, signature_format}};

// A name judged on its header's bytes reads back exactly when the whole
// path encoded at once would: wherever the name stands in the path, and
// for files and folders alike.
TEST(pack_plan, names_read_back_from_the_header_as_the_whole_path_would) {
  const char* const names[] = {
      "plain.txt",
      "\xE8\xA1\xA8\xE7\xA4\xBA",  // 表示: 0x95 0x5C in Shift-JIS, a trail byte equal to the separator
      "\xC2\xA5" "100",           // U+00A5 becomes 0x5C in Shift-JIS
      "a\x01" "b",                // the signature layout's separator
      "\xE2\x80\x94",             // U+2014, not in code page 932
      "\xF0\x9F\x98\x80",         // U+1F600
      "\xFF" "x",                 // no UTF-8
      "a\xEF\xBB\xBF" "b",        // U+FEFF
  };
  const char* const places[] = {"@", "d\\@", "@\\f", "a\\@\\@", "@\\@\\g"};
  for (const char* name : names)
    for (const char* place : places)
      for (const auto& way : ways)
        for (const bool directory : {false, true}) {
          std::string path = place;
          for (size_t at = path.find('@'); at != std::string::npos; at = path.find('@'))
            path.replace(at, 1, name);
          SCOPED_TRACE(::testing::Message() << "path " << path << ", encoding " << way.encoding << ", format "
                                            << int(way.format) << (directory ? ", folder" : ", file"));
          source_item item;
          item.stored_path = path;
          item.is_directory = directory;
          const bool signature = way.format == signature_format;
          const planned_entry entry = plan_entry(item, way.format, way.encoding,
                                                 signature ? signature_separator_bytes() : std::string());
          EXPECT_EQ(entry.name_reads_back, name_round_trips(path, way.encoding, signature));
        }
}

// The writer writes a planned header as it would have built it from the
// entry's fields: files, folders, links and the entries of a solid group,
// with times, attributes and permission bits.
TEST(pack_plan, planned_headers_are_written_as_built_from_the_fields) {
  std::vector<source_item> items(5);
  items[0].stored_path = "top.txt";
  items[0].status.has_permissions = true;
  items[0].status.permissions = 0640;
  items[0].status.is_read_only = true;
  items[1].stored_path = "d\\sub";
  items[1].is_directory = true;
  items[1].status.has_creation_time = true;
  items[1].status.creation_time = 1000;
  items[2].stored_path = "d\\sub\\late.bin";
  items[2].status.modification_time = int64_t{1} << 40;  // past 32 bits: a time record
  items[3].stored_path = "d\\link";
  items[3].is_link = true;
  items[3].link_target = "sub\\late.bin";
  items[4].stored_path = "d\\sub\\second.txt";
  const std::string data = "some data";
  for (const auto& way : ways) {
    SCOPED_TRACE(::testing::Message() << "encoding " << way.encoding << ", format " << int(way.format));
    const bool magic = way.format == magic_format;
    memory_sink by_fields, by_plan;
    archive_writer fields_writer(by_fields, way.format, way.encoding);
    archive_writer plan_writer(by_plan, way.format, way.encoding);
    std::vector<planned_entry> plan;
    for (const source_item& item : items) plan.push_back(plan_entry(item, way.format, way.encoding, std::string()));
    for (size_t i = 0; i < 4; ++i) {
      const entry_info info = info_of(items[i], magic);
      if (items[i].is_directory) {
        ASSERT_EQ(fields_writer.add_directory(info), write_status::ok);
        ASSERT_EQ(plan_writer.add_directory(plan[i].header), write_status::ok);
      } else if (items[i].is_link) {
        ASSERT_EQ(fields_writer.add_link(info), write_status::ok);
        ASSERT_EQ(plan_writer.add_link(plan[i].header), write_status::ok);
      } else {
        memory_source a(data), b(data);
        stored_encoder encoder;
        ASSERT_EQ(fields_writer.add_file(info, a, encoder), write_status::ok);
        ASSERT_EQ(plan_writer.add_file(plan[i].header, b, encoder), write_status::ok);
      }
    }
    const std::vector<uint32_t> sizes = {4, 5}, crcs = {1, 2};
    const std::string stream = "xyz";
    const std::vector<entry_info> infos = {info_of(items[2], magic), info_of(items[4], magic)};
    const std::vector<const entry_header*> headers = {&plan[2].header, &plan[4].header};
    ASSERT_EQ(fields_writer.add_group(infos, sizes, crcs, stream), write_status::ok);
    ASSERT_EQ(plan_writer.add_group(headers, sizes, crcs, stream), write_status::ok);
    EXPECT_EQ(by_plan.bytes, by_fields.bytes);
  }
}

// The stub must be a program of the target: a Windows one starts with a
// DOS header that points at a PE header's signature.
TEST(pack_plan, the_stub_must_be_a_program_of_the_target) {
  temp_dir dir;
  auto dos_header = [](uint32_t pe_offset) {
    std::string bytes = "MZ" + std::string(pe_dos_header_length - 2, '\0');
    for (int i = 0; i < 4; ++i) bytes[pe_header_pointer_offset + i] = static_cast<char>(pe_offset >> (8 * i));
    return bytes;
  };
  const std::string pe = dos_header(0x80) + std::string(0x40, '\0') + std::string("PE\0\0", 4) + std::string(64, 'x');
  const std::string far_pe = dos_header(0x10000) + std::string(0x10000 - 0x40, '\0') + std::string("PE\0\0", 4);
  const struct {
    const char* what;
    std::string bytes;
    stub_kind kind;
    bool accepted;
  } cases[] = {
      {"a PE program", pe, stub_kind::windows_pe, true},
      {"a PE program for Linux", pe, stub_kind::linux_elf, false},
      {"a PE program, any target", pe, stub_kind::any, true},
      {"a DOS header pointing at no signature", dos_header(0x40) + "PX" + std::string(2, '\0'), stub_kind::windows_pe,
       false},
      {"a DOS header pointing past the end", dos_header(0x1000), stub_kind::windows_pe, false},
      {"a PE header beyond 64 KiB, where no reader looks", far_pe, stub_kind::windows_pe, false},
      {"a DOS header pointing at itself", dos_header(0), stub_kind::windows_pe, false},
      {"shorter than a DOS header", "MZ stub", stub_kind::windows_pe, false},
      {"an ELF program", "\x7F" "ELF" + std::string(60, '\0'), stub_kind::linux_elf, true},
      {"an ELF program for Windows", "\x7F" "ELF" + std::string(60, '\0'), stub_kind::windows_pe, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("stub" + std::to_string(n++));
    write_whole_file(path, c.bytes);
    pack_options options;
    options.stub = zark::testing::internal(path);
    options.stub_must_be = c.kind;
    const pack_error error = check_stub(options);
    EXPECT_EQ(!error, c.accepted) << pack_problem_text(error);
  }
}

}  // namespace
}  // namespace zark
