/*
 * Writes the closing clauses of a read and decides whether they need a wrapped SELECT. Sort keys
 * pass through cypher_sort_key_sql in both ordering functions, so values compare in Cypher's order
 * and not in SQLite's. The ORDER BY text brings its own leading newline while the paging text does
 * not, which a caller joining them has to allow for.
 */
#include "core/backends/default/sql/read/read_ordering.h"

#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/outer_scalar_sql.h"
#include "core/backends/default/sql/quote.h"

namespace zarn::sql::read {

using engine::ir::AggPhase;
using engine::ir::ReturnItem;

bool is_hidden_alias(std::string_view alias) {
  return alias.starts_with("__ob_") || alias.starts_with("__agg_");
}

void read_order_by_sql(std::string& out, const engine::ir::Projection& projection) {
  if (projection.order_by.empty()) return;
  out += "\nORDER BY ";
  bool first = true;
  for (const auto& [alias, order] : projection.order_by) {
    if (!first) out += ", ";
    first = false;
    out += cypher_sort_key_sql(quote_ident(alias));
    out += order == ql::SortOrder::Desc ? " DESC" : " ASC";
  }
  out += "\n";
}

std::optional<std::vector<std::string>> order_terms_for_aliases(const std::vector<ql::SortItem>& order_by,
                                                                const ColumnOfName& column_of) {
  std::vector<std::string> terms;
  terms.reserve(order_by.size());
  for (const ql::SortItem& item : order_by) {
    const ql::Expression* key = &item.expr;
    // Looks through one alias level; an alias inside an alias is not a bare variable and ends the
    // attempt.
    if (const auto* alias = std::get_if<ql::Alias>(&key->node)) key = &*alias->expr;
    const auto* var = std::get_if<ql::VarE>(&key->node);
    std::optional<std::string> column = var != nullptr ? column_of(var->name) : std::nullopt;
    // Terms gathered so far are dropped, since ordering by part of the keys would give a wrong
    // order.
    if (!column) return std::nullopt;
    terms.push_back(cypher_sort_key_sql(*column) + (item.order == ql::SortOrder::Desc ? " DESC" : " ASC"));
  }
  return terms;
}

void read_paging_sql(std::string& out, const engine::ir::Projection& projection) {
  if (projection.limit && projection.skip) {
    out += "LIMIT " + outer_scalar_expr_sql(*projection.limit) + " OFFSET " + outer_scalar_expr_sql(*projection.skip) +
           "\n";
  } else if (projection.limit) {
    out += "LIMIT " + outer_scalar_expr_sql(*projection.limit) + "\n";
  } else if (projection.skip) {
    // SQLite accepts OFFSET just after a LIMIT, and a negative limit means no bound.
    out += "LIMIT -1 OFFSET " + outer_scalar_expr_sql(*projection.skip) + "\n";
  }
}

// "2" becomes "(2 + 0)" and " -3 " becomes "(-3 + 0)", constants instead of positions. "2.5", a
// quoted '2' and a lone "+" come back unchanged, as does a blank term.
std::string group_by_term_sql(std::string_view term) {
  const auto begin = term.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return std::string(term);
  const std::string_view trimmed = term.substr(begin, term.find_last_not_of(" \t\r\n") - begin + 1);
  std::string_view digits = trimmed;
  if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
  const bool all_digits =
      !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  if (!all_digits) return std::string(term);
  return "(" + std::string(trimmed) + " + 0)";
}

// Hidden columns must be computed yet kept out of the result, and PostAgg values are computed from
// grouped columns; both need an outer SELECT.
bool needs_proj_wrapper(const engine::ir::Projection& projection) {
  if (!projection.order_by.empty()) return true;
  for (const ReturnItem& item : projection.items) {
    if (is_hidden_alias(engine::ir::projection_alias(item))) return true;
    const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node);
    if (scalar != nullptr && scalar->phase == AggPhase::PostAgg) return true;
  }
  return false;
}

}  // namespace zarn::sql::read
