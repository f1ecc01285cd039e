#include "core/backends/default/sql/key_equality.h"

#include <fmt/format.h>

#include "core/backends/default/sql/operand_binding.h"

namespace zarn::sql {

namespace {

// Blobs whose bytes may differ for one value: the JSON value (03), the
// generic and string lists (30, 31), the map (32), the typed lists (36, 37,
// 38), and a node or relationship carried as its JSON (33, 34) or as a
// reference (80, 81), which are one entity when their ids are, and a path
// as the JSON of its entities (35).
std::string is_list_or_json_sql(std::string_view x) {
  return fmt::format(
      "typeof({0}) = 'blob' AND substr({0}, 1, 1) IN (X'03', X'30', X'31', X'32', X'33', X'34', X'35', X'36', X'37', "
      "X'38', X'80', X'81')",
      x);
}

}  // namespace

std::string equality_key_sql(std::string_view x) {
  // The key reads its value four times: a value that is not a plain term is
  // computed once.
  if (!operand_is_repeatable(x))
    return fmt::format("(SELECT {} FROM (SELECT ({}) AS v) AS __zarn_key)", equality_key_sql("__zarn_key.v"), x);
  const std::string v = fmt::format("({})", x);
  return fmt::format("(CASE WHEN {0} THEN zarn_cypher_sort_key({1}) ELSE {1} END)", is_list_or_json_sql(v), v);
}

std::string key_value_eq_sql(std::string_view stored, std::string_view value) {
  const std::string s = fmt::format("({})", stored);
  const std::string v = fmt::format("({})", value);
  return fmt::format("({0} = {1} OR ({2} AND {3} AND zarn_cypher_sort_key({0}) = zarn_cypher_sort_key({1})))", s, v,
                     is_list_or_json_sql(s), is_list_or_json_sql(v));
}

std::string distinct_group_by_sql(std::span<const std::string> values) {
  std::string out;
  for (const std::string& value : values) out += (out.empty() ? "\nGROUP BY " : ", ") + equality_key_sql(value);
  return out;
}

}  // namespace zarn::sql
