/*
 * Builds test archives, opens or extracts them through the library's own calls, and gathers the
 * results in plain structs that tests can compare. Archives are made in memory, by the writer or
 * by hand-made headers, then written to a temporary folder, because open_archive takes a path.
 * Helpers that add entries append to one shared sink, so the order of calls is the order of
 * entries, and they must come before the archive is opened. The last part builds small Windows
 * programs and gives them the layout of a signed file.
 */
#include "archive_test_util.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iterator>

#include "support/byte_order.h"
#include "support/crc32.h"
#include "support/folder.h"
#include "support/paths.h"
#include "codec/zar_entry_encoder.h"

namespace zark::testing {

entry_info named(const std::string& name, const std::string& directory) {
  entry_info info;
  info.name = name;
  info.directory = directory;
  return info;
}

entry_info named_at(int32_t write_time, const std::string& name, const std::string& directory) {
  entry_info info = named(name, directory);
  info.write_time = write_time;
  return info;
}

// The running value is complemented once, after the last update; comparing it without that step
// would not match a stored CRC.
uint32_t crc_of(const std::string& data) {
  uint32_t crc;
  crc32_init(crc);
  crc32_update(crc, data.data(), static_cast<uint32_t>(data.size()));
  return ~crc;
}

error_code extract_entry(archive_handle* archive, const archive_entry& entry, std::string output_path,
                         progress_callback progress, void* progress_data, const entry_options& options) {
  if (output_path.empty()) output_path = join_path(entry.directory, entry.name);
  folder_handle folder;
  // errno has to be read straight after the failed open, before another call can change it. For a
  // directory entry the result is cannot_write whatever the cause.
  if (!folder.open(path_directory(output_path))) return entry.is_directory ? cannot_write : error_from_errno(errno);
  return extract_entry_in(archive, entry, folder, system_name(path_file_name(output_path)), progress, progress_data,
                          options);
}

namespace {
// The untyped pointer must be a vector of unsigned; carry_entry passes the one in its result.
void record_progress(unsigned value, void* data) { static_cast<std::vector<unsigned>*>(data)->push_back(value); }
}  // namespace

entry_outcome carry_entry(archive_handle* archive, const archive_entry& entry, const std::string& native_path,
                          entry_options options) {
  entry_outcome result;
  // options is the function's own copy, so pointing it at the local result does not leave a
  // dangling pointer with the caller.
  options.route_taken = &result.route;
  if (native_path.empty()) {
    result.code = test_entry(archive, entry, record_progress, &result.progress, options);
    return result;
  }
  result.code = extract_entry(archive, entry, internal(native_path), record_progress, &result.progress, options);
  // Looked up whatever the result code, so a partial file left by a failed extraction is recorded
  // as well.
  result.exists = std::filesystem::exists(native_path);
  if (result.exists) result.bytes = read_whole_file(native_path);
  return result;
}

opened_archive::opened_archive(const std::string& bytes, uint32_t flags) {
  write_whole_file(dir.file("archive.bin"), bytes);
  archive_handle* opened = nullptr;
  code = open_archive(&opened, dir.file("archive.bin"), flags);
  // After a failed open this holds null and code tells why, so check code before using names or
  // entry. The handle is declared after dir and therefore closes before the folder is removed.
  handle.reset(opened);
}

std::vector<std::string> opened_archive::names() const {
  std::vector<std::string> out;
  for (const archive_entry& entry : handle->entries) out.push_back(entry.name);
  return out;
}

const archive_entry& opened_archive::entry(size_t index) const {
  // at throws for an index outside the catalogue instead of reading past it. The reference lasts
  // as long as the opened archive.
  return handle->entries.at(index);
}

std::string raw_entry_header(const entry_info& info, bool is_directory, uint8_t method,
                             uint32_t compressed_size, uint32_t original_size, uint32_t crc) {
  magic_entry_header header = build_magic_header(info, is_directory, utf8, method);
  // Set after the header is built, so sizes and CRC can contradict the data that a test puts
  // behind it.
  header.compressed_size = compressed_size;
  header.original_size = original_size;
  header.crc32 = crc;
  std::string bytes;
  EXPECT_TRUE(encode_header(header, bytes));
  return bytes;
}

command_run run_captured(command_handler command, archive_handle& archive, const command_options& options,
                         worker_context& workers) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  command_run run;
  run.result = command(archive, options, workers);
  // Pushes out what stdio still buffers while the capture is running, so that it lands in this
  // command's output.
  std::fflush(stdout);
  run.out = ::testing::internal::GetCapturedStdout();
  run.err = ::testing::internal::GetCapturedStderr();
  return run;
}

void archive_test::add_stored(const entry_info& info, const std::string& data) {
  // A failed ASSERT leaves this helper, not the calling test, which goes on without the entry.
  ASSERT_EQ(writer_.add_file(info, data), write_status::ok);
}

void archive_test::add_zar(const entry_info& info, const std::string& data) {
  memory_source source(data);
  zar_entry_encoder encoder(&program_workers());
  ASSERT_EQ(writer_.add_file(info, source, encoder), write_status::ok);
}

void archive_test::add_raw(const entry_info& info, uint8_t method, const std::string& stored,
                           uint32_t original_size, uint32_t crc) {
  // The compressed size is taken from the stored bytes, so the next header is found correctly even
  // when the method, original size or CRC is false.
  const std::string header =
      raw_entry_header(info, false, method, static_cast<uint32_t>(stored.size()), original_size, crc);
  ASSERT_EQ(writer_.write_raw(header + stored), write_status::ok);
}

archive_ptr archive_test::open(uint32_t flags) {
  // Writes the sink as it stands, with no closing step. Calling open again rewrites the same file
  // with whatever has been added since.
  write_whole_file(archive_path(), sink_.bytes);
  archive_handle* handle = nullptr;
  EXPECT_EQ(open_archive(&handle, archive_path(), flags), ok);
  return archive_ptr(handle);
}

namespace {

// The pointer is good until the string next grows, so take a new one after an append.
uint8_t* at(std::string& bytes, size_t offset) { return reinterpret_cast<uint8_t*>(&bytes[offset]); }

}  // namespace

std::string pe_stub(size_t size) {
  std::string s(size, '\0');
  // Gives values from 1 to 251, never zero, so padding zeros added later can be told from the
  // program. The size must be at least 304 bytes, the end of the security entry at 296 + 8.
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i % 251 + 1);
  s[0] = 'M';
  s[1] = 'Z';
  store_le32(at(s, 0x3C), pe_at);
  s.replace(pe_at, 4, std::string("PE\0\0", 4));
  // For PE32+ this is 112 fixed bytes plus 16 directory entries of 8 bytes, matching the count
  // stored below.
  store_le16(at(s, pe_at + 20), 240);  // optional header size
  store_le16(at(s, pe_at + 24), 0x20B);
  store_le32(at(s, checksum_at), 0x00028A16);
  store_le32(at(s, directory_count_at), 16);
  store_le32(at(s, security_at), 0);
  store_le32(at(s, security_at + 4), 0);
  return s;
}

std::string signed_copy(std::string bytes) {
  // The outer remainder turns a full 8 into 0: 1001 bytes gain 7 zeros, 1000 gain none.
  bytes.append((8 - bytes.size() % 8) % 8, '\0');
  // Taken after the padding and before the certificate is appended, so it is the table's offset in
  // the file, which is what the security entry holds.
  const uint32_t table = static_cast<uint32_t>(bytes.size());
  std::string certificate(48, '\x30');
  // The length covers the certificate's own 8-byte head as well as its body.
  store_le32(at(certificate, 0), 48);
  store_le16(at(certificate, 4), 0x0200);  // revision
  store_le16(at(certificate, 6), 0x0002);  // PKCS#7 signed data
  bytes += certificate;
  store_le32(at(bytes, security_at), table);
  store_le32(at(bytes, security_at + 4), 48);
  // A fixed number that differs from the one in pe_stub, not a sum over the bytes. The offsets are
  // constants, so the input must have the layout of pe_stub.
  store_le32(at(bytes, checksum_at), 0x0003C1D5);
  return bytes;
}

}  // namespace zark::testing
