/*
 * Builds the short SQL fragments the projection emitters splice into statements over the binds
 * table, and picks the name of the table the next block reads. Column references go through
 * binds_col_ref, so the alias b and the quoting of names are decided in one place. The functions
 * keep no state and need no call order. Where there is nothing to emit they return an empty string
 * or nullopt instead of failing.
 */
#include "core/backends/default/staged/stage5/stage5_clauses.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>

#include "core/backends/default/sql/json_access.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/read_ordering.h"

namespace zarn::staged {

namespace stage5_clauses_detail {

// "+12" or "12": a decimal number that fits 64 bits; anything else is none.
std::optional<std::uint64_t> binds_number(std::string_view digits) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  // from_chars stops at the first non-digit and reports overflow through error, so both are
  // checked: "12a" ends early and a number above UINT64_MAX sets error.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// One layer of identifier quotes removed, "" turned back into ".
std::string unquoted_once(std::string_view name) {
  if (name.size() < 2 || name.front() != '"' || name.back() != '"') return std::string(name);
  std::string out;
  const std::string_view inner = name.substr(1, name.size() - 2);
  // The first quote of a doubled pair is copied and the second skipped, so an inner a""b becomes
  // a"b.
  for (std::size_t i = 0; i < inner.size(); ++i) {
    out += inner[i];
    if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
  }
  return out;
}

std::string_view trimmed_clause(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace stage5_clauses_detail

using namespace stage5_clauses_detail;

EngineError stage5_shape_error(std::string_view detail) {
  return invalid_query(fmt::format("unsupported Stage5 shape: {}", detail));
}

std::string binds_col_ref(std::string_view column) { return "b." + sql::quote_ident(column); }

std::string id_col_name(std::string_view var) { return binds_col_ref(fmt::format("{}__id", var)); }

std::string next_binds_table_name(std::string_view current) {
  const std::string name = unquoted_once(current);
  constexpr std::string_view kPrefix = "__binds_";
  if (name.starts_with(kPrefix)) {
    // __binds_3, quoted or not, gives __binds_4, while __binds_x has no number and ends as
    // __binds_x_with. The result is unquoted, so the caller has to quote it before writing it into
    // SQL.
    const auto number = binds_number(std::string_view(name).substr(kPrefix.size()));
    // The last number has no successor that fits; it takes the fallback name.
    if (number && *number != UINT64_MAX) return fmt::format("{}{}", kPrefix, *number + 1);
  }
  return name + "_with";
}

std::string paging_clause_sql(const engine::ir::Projection& projection) {
  std::string out;
  sql::read::read_paging_sql(out, projection);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::optional<std::string> where_clause_body(std::string_view clause) {
  std::string_view body = trimmed_clause(clause);
  // The second trim lets a bare "WHERE  " count as empty, while "WHERE a = 1 " gives "a = 1".
  if (body.starts_with("WHERE")) body = trimmed_clause(body.substr(5));
  if (body.empty()) return std::nullopt;
  return std::string(body);
}

bool has_binds_column(const BindsSchema& schema, std::string_view name) {
  // The row number column counts as present even when the schema's column list does not name it.
  if (name == "__rn") return true;
  for (const BindsColumn& column : schema.columns)
    if (column.name == name) return true;
  return false;
}

bool is_self_field(std::string_view field) { return is_whole_value_field(field); }

std::optional<std::string> unwind_alias_field_col(const engine::ir::HybridPlan& plan, std::string_view field) {
  // With no UNWIND, or with several, the field cannot be tied to one alias.
  if (plan.unwinds.size() != 1) return std::nullopt;
  const std::uint64_t column = plan.unwinds.front().column;
  if (column >= plan.value_vars.size()) return std::nullopt;
  const std::string& alias = plan.value_vars[column];
  const std::string value = binds_col_ref(fmt::format("{}__value", alias));
  if (is_self_field(field)) return value;
  // A field without a column of its own is read out of the alias's value at run time. This test
  // has to come before the last return, which would otherwise name a column the table lacks.
  if (!field_has_own_column(field)) return sql::dynamic_property_access_sql(value, sql::sql_quote_string(field));
  return binds_col_ref(fmt::format("{}__{}", alias, field));
}

}  // namespace zarn::staged
