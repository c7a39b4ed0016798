#include "archive_test_util.h"

#include <iterator>

#include "support/crc32.h"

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

uint32_t crc_of(const std::string& data) {
  uint32_t crc;
  crc32_init(crc);
  crc32_update(crc, data.data(), static_cast<uint32_t>(data.size()));
  return ~crc;
}

opened_archive::opened_archive(const std::string& bytes, uint32_t flags) {
  write_whole_file(dir.file("archive.bin"), bytes);
  code = open_archive(&handle, dir.file("archive.bin"), flags);
}

opened_archive::~opened_archive() {
  if (handle != nullptr) close_archive(handle);
}

std::vector<std::string> opened_archive::names() const {
  std::vector<std::string> out;
  for (const archive_entry& entry : handle->entries) out.push_back(entry.name);
  return out;
}

const archive_entry& opened_archive::entry(size_t index) const {
  return *std::next(handle->entries.begin(), static_cast<std::ptrdiff_t>(index));
}

}  // namespace zark::testing
