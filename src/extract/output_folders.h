// The folders an extraction writes into: the target, opened once as the
// user named it (links included), and the folders below it, reached and
// made without entering a link, kept open for the entries that follow.
#pragma once

#include <string>

#include "support/folder.h"

namespace zark {

class output_folders {
 public:
  // Opens the target (internal form; empty: the current folder). False with
  // errno set when it cannot be opened.
  bool open(const std::string& target);

  // The target; closed when it could not be opened.
  const folder_handle& target() const { return target_; }

  // The folder `relative` (internal form, backslash-separated; empty: the
  // target) below the target, made where missing. Null with errno set when
  // a level cannot be made or entered (ELOOP or ENOTDIR for a link or a
  // file in the way, EINVAL for a ".." level). The folder stays valid until
  // the next call.
  const folder_handle* folder(const std::string& relative);

 private:
  folder_handle target_;
  std::string last_path_;  // the folder asked for last, and its handle
  folder_handle last_;
};

}  // namespace zark
