#include "core/backends/default/sql/bool_blob.h"

#include <fmt/format.h>

namespace zarn::sql {

std::string stored_bool_literal(bool value) { return value ? "X'01'" : "X'00'"; }

// Both name x once: with x written at every test, each level of nesting
// would multiply the text.

std::string bool_blob_to_int_sql(std::string_view x) {
  // Only a blob equals a blob literal, whatever affinity x has.
  return fmt::format("CASE ({}) WHEN X'01' THEN 1 WHEN X'00' THEN 0 ELSE NULL END", x);
}

std::string bool_blob_sql(std::string_view x) {
  // NOT applies SQL truth to any value and keeps NULL.
  return fmt::format("CASE NOT ({}) WHEN 0 THEN X'01' WHEN 1 THEN X'00' ELSE NULL END", x);
}

}  // namespace zarn::sql
