/*
 * Throws the internal error for a failed expectation; with an error text the message reads like
 * "just checked: no row".
 */
#include "core/backends/default/sql/expect.h"

#include <fmt/format.h>

#include "base/engine_error.h"

namespace zarn::sql {

void fail_expectation(std::string_view message) { throw internal_error(std::string(message)); }

void fail_expectation(std::string_view message, std::string_view error) {
  throw internal_error(fmt::format("{}: {}", message, error));
}

}  // namespace zarn::sql
