// The packer's problems as zark words them: "path: what (reason); advice",
// the advice naming zark's own options.
#pragma once

#include <string>

#include "pack/pack_error.h"

namespace zark {

// What to do, in words; empty for none.
const char* advice_text(pack_advice advice);

// The whole message, the path with the system's separator; the parts that
// are missing are left out.
std::string pack_problem_text(const pack_error& error);

}  // namespace zark
