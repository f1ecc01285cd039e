/*
 * Builds SQL conditions over the value column of a given alias, mostly a typeof test joined by AND
 * to a comparison. Arguments are pasted in as they are, so each must already be valid SQL, with
 * literals quoted. The joined conditions carry no outer parentheses; a caller putting NOT before
 * one must add them.
 */
#include "core/backends/default/sql/stored_value_tests.h"

#include <fmt/format.h>

namespace zarn::sql {

std::string value_col(std::string_view alias) { return fmt::format("{}.value", alias); }

std::string value_is_number_sql(std::string_view a) {
  return fmt::format("typeof({}) IN ('integer','real')", value_col(a));
}

std::string value_is_text_sql(std::string_view a) {
  return fmt::format("typeof({}) = 'text'", value_col(a));
}

// SQLite sorts text and blobs above numbers, so without the type test p.value > 5 would also match
// strings.
std::string numeric_value_cmp_sql(std::string_view a, std::string_view op, std::string_view rhs) {
  return fmt::format("{} AND {} {} {}", value_is_number_sql(a), value_col(a), op, rhs);
}

std::string text_value_eq_sql(std::string_view a, std::string_view rhs) {
  return fmt::format("{} AND {} = {}", value_is_text_sql(a), value_col(a), rhs);
}

// No parentheses are added around list, so it must bring its own, as in ('a','b').
std::string text_value_in_sql(std::string_view a, std::string_view list) {
  return fmt::format("{} AND {} IN {}", value_is_text_sql(a), value_col(a), list);
}

std::string text_value_cmp_sql(std::string_view op, std::string_view rhs) {
  return fmt::format("{} AND node_property.value {} {}", value_is_text_sql("node_property"), op, rhs);
}

std::string text_prefix12_sql(std::string_view a) { return fmt::format("substr({},1,12)", value_col(a)); }

// Equal prefixes do not prove equal values: two texts differing only from character 13 on still
// match.
std::string text_prefix12_eq_sql(std::string_view a, std::string_view x) {
  return fmt::format("{} = substr({},1,12)", text_prefix12_sql(a), x);
}

// The literal's SQL is repeated four times, so an anonymous ? would become four separate
// parameters.
std::string bool_value_eq_sql(std::string_view a, std::string_view literal) {
  return fmt::format(
      "typeof({0}) = 'blob' AND ({0} = {1} OR (typeof({1}) = 'blob' AND substr({1}, 1, 1) IN "
      "(X'17', X'30') AND {0} = zarn_cypher_canonical_property_value({1})))",
      value_col(a), literal);
}

}  // namespace zarn::sql
