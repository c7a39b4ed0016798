#include "archive/install_records.h"

#include "archive/layout.h"
#include "archive/stored_names.h"
#include "support/byte_order.h"
#include "support/names.h"

namespace zark {

namespace {

// A text holds a character that a terminal takes as a control (C0, DEL,
// C1, the bidirectional controls): such a word is no honest argument.
bool holds_controls(const std::string& internal) {
  for (char16_t unit : utf8_to_utf16(internal))
    if (is_console_control(unit)) return true;
  return false;
}

// Only well-formed UTF-8, without overlong forms, reads the same on every
// system.
bool is_clean_utf8(const std::string& text) {
  return !has_overlong_utf8(text) && utf16_to_utf8(utf8_to_utf16(text)) == text;
}

// The stored bytes of one text, or false when they would not read back as
// the same text (a character the encoding lacks, malformed UTF-8, a NUL).
bool encode_exactly(const std::string& internal, int name_encoding, std::string& bytes) {
  if (internal.find('\0') != std::string::npos || !is_clean_utf8(internal)) return false;
  bytes = encode_stored_path(internal, name_encoding);
  return decode_stored_text(bytes, name_encoding) == internal;
}

void append_item(std::string& body, const std::string& bytes) {
  append_be16(body, static_cast<uint16_t>(bytes.size()));
  body += bytes;
}

}  // namespace

run_record_problem run_command_fits(const run_command& run, int name_encoding) {
  if (run.words.size() > max_run_words) return run_record_problem::too_long;
  size_t total = run_flags_length;
  std::string bytes;
  for (size_t i = 0; i <= run.words.size(); ++i) {
    const std::string& text = i == 0 ? run.program : run.words[i - 1];
    if (holds_controls(text)) return run_record_problem::controls;
    if (!encode_exactly(text, name_encoding, bytes)) return run_record_problem::bad_encoding;
    total += run_item_length_size + bytes.size();
    if (total > max_run_body_length) return run_record_problem::too_long;
  }
  return run.program.empty() ? run_record_problem::malformed : run_record_problem::none;
}

std::string encode_run_record(const run_command& run, int name_encoding) {
  if (run_command_fits(run, name_encoding) != run_record_problem::none) return std::string();
  std::string body(1, static_cast<char>(run.temporary_folder ? run_flag_temporary_folder : 0));
  append_item(body, encode_stored_path(run.program, name_encoding));
  for (const std::string& word : run.words) append_item(body, encode_stored_path(word, name_encoding));
  return body;
}

run_record_problem decode_run_record(const std::string& body, int name_encoding, run_command& run) {
  run = run_command{};
  if (body.size() > max_run_body_length) return run_record_problem::too_long;
  if (body.size() < run_flags_length) return run_record_problem::malformed;
  run.temporary_folder = (static_cast<uint8_t>(body[0]) & run_flag_temporary_folder) != 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
  size_t at = run_flags_length;
  bool first = true;
  while (at < body.size()) {
    if (body.size() - at < run_item_length_size) return run_record_problem::malformed;
    const size_t length = load_be16(bytes + at);
    at += run_item_length_size;
    if (body.size() - at < length) return run_record_problem::malformed;
    const std::string stored = body.substr(at, length);
    at += length;
    if (name_encoding == ucs4_be && length % ucs4_unit_size != 0) return run_record_problem::malformed;
    const std::string text = decode_stored_text(stored, name_encoding);
    // What does not read back as the same bytes was no text of the encoding.
    if (!is_clean_utf8(text) || encode_stored_path(text, name_encoding) != stored)
      return run_record_problem::bad_encoding;
    if (holds_controls(text)) return run_record_problem::controls;
    if (first) {
      run.program = text;
      first = false;
    } else {
      if (run.words.size() == max_run_words) return run_record_problem::too_long;
      run.words.push_back(text);
    }
  }
  if (run.program.empty()) return run_record_problem::malformed;
  return run_record_problem::none;
}

std::string encode_licence_record(const std::string& text, int name_encoding) {
  return encode_stored_path(text, name_encoding);
}

std::string decode_licence_record(const std::string& body, int name_encoding) {
  if (name_encoding == ucs4_be && body.size() % ucs4_unit_size != 0)
    return decode_stored_text(body.substr(0, body.size() - body.size() % ucs4_unit_size), name_encoding);
  return decode_stored_text(body, name_encoding);
}

}  // namespace zark
