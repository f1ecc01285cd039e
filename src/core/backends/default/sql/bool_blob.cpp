#include "core/backends/default/sql/bool_blob.h"

#include <fmt/format.h>

namespace zarn::sql {

std::string stored_bool_literal(bool value) { return value ? "X'01'" : "X'00'"; }

std::string bool_blob_to_int_sql(std::string_view x) {
  return fmt::format(
      "CASE WHEN ({0}) IS NULL THEN NULL WHEN typeof({0}) = 'blob' THEN CASE WHEN ({0}) = X'01' "
      "THEN 1 WHEN ({0}) = X'00' THEN 0 ELSE NULL END ELSE NULL END",
      x);
}

std::string bool_blob_sql(std::string_view x) {
  return fmt::format("CASE WHEN ({0}) IS NULL THEN NULL WHEN ({0}) THEN X'01' ELSE X'00' END", x);
}

}  // namespace zarn::sql
