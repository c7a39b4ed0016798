/*
 * Builds temporary names, advancing the counter so a retry gets another.
 */
#include "support/unique_name.h"

#include "support/process.h"

namespace zark {

std::string temporary_names::next() {
  return ".zark-" + std::to_string(process_id()) + "-" + tag_ + std::to_string(counter_++) + ".tmp";
}

}  // namespace zark
