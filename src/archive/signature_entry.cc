#include <algorithm>

#include "archive/archive_reader.h"
#include "support/names.h"

namespace zark {

namespace {

uint8_t method_of_letter(uint8_t letter) {
  for (const method_letter& m : method_letters)
    if (static_cast<uint8_t>(m.letter) == letter) return m.method;
  return letter;  // refused later by the entry operations
}

}  // namespace

bool read_signature_text(uint32_t length, byte_reader& reader, std::string& text, bool strict) {
  if (length == 0) throw zark_error{archive_corrupted};
  std::string bytes(length, '\0');
  read_exact(reader, bytes.data(), length);
  const size_t end = bytes.find('\0');
  const bool exactly_terminated = end == length - 1;
  if (strict && !exactly_terminated) throw zark_error{archive_corrupted};
  if (end != std::string::npos) bytes.resize(end);
  text = utf16_to_utf8(shift_jis_to_utf16(bytes));
  return !exactly_terminated;
}

std::string decode_signature_directory(const std::string& bytes) {
  std::string text = utf16_to_utf8(shift_jis_to_utf16(bytes));
  std::replace(text.begin(), text.end(), signature_separator, '\\');
  return text;
}

void read_signature_entry(byte_reader& reader, archive_entry& entry) {
  entry = archive_entry{};
  entry.header_offset = reader.tell();
  char signature[maker_signature_length];
  uint32_t write_time = 0;
  entry.method = method_of_letter(read_byte(reader));
  read_byte(reader);
  read_be16(reader, entry.header_length);
  read_byte(reader);
  read_exact(reader, signature, maker_signature_length);
  read_byte(reader);
  read_be32(reader, entry.compressed_size);
  read_be32(reader, entry.original_size);
  read_be32(reader, write_time);
  read_byte(reader);
  read_be32(reader, entry.crc32);
  read_byte(reader);
  entry.write_time = static_cast<int32_t>(write_time);

  uint16_t first_length = 0;
  read_be16(reader, first_length);
  read_record_chain(reader, first_length, signature_entry_fixed_length, entry.header_length,
                    [&](uint8_t type, uint32_t body_length) {
                      switch (type) {
                        case signature_record_name:
                          entry.is_directory = read_signature_text(body_length, reader, entry.name, false);
                          break;
                        case signature_record_directory:
                          read_signature_text(body_length, reader, entry.directory, true);
                          std::replace(entry.directory.begin(), entry.directory.end(), signature_separator, '\\');
                          break;
                        case signature_record_extra_text:
                          read_signature_text(body_length, reader, entry.extra_text, true);
                          break;
                        default:
                          break;
                      }
                    });
  if (entry.name.empty()) throw zark_error{archive_corrupted};
}

}  // namespace zark
