/*
 * Builds a SELECT without FROM out of a lone RETURN clause. plan_return_only lowers SKIP, LIMIT
 * and the items against a scope that knows no variables, then collects them in ReturnOnlyParts,
 * which return_only_sql renders to text. validate_item has to pass over the lowered items before
 * rendering, because the renderers answer the item kinds it refuses with internal errors instead
 * of invalid-query errors.
 */
#include "core/backends/default/runtime/return_only_select.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/backends/default/runtime/read_plan_steps.h"
#include "core/backends/default/sql/aggregate_item_sql.h"
#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/outer_scalar_sql.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/return_only_sql.h"
#include "core/engine/ir/expr_var_use.h"
#include "core/engine/ir/lower_return_items.h"
#include "core/engine/ir/lower_skip_limit.h"
#include "types/overload.h"

namespace zarn::runtime {
namespace {

namespace ir = engine::ir;

// `label` opens the error text, so callers pass the name of the construct as the user should read
// it.
void require_var_free(const ir::IRExpr& expr, std::string_view label) {
  if (!ir::expr_is_var_free(expr)) {
    throw invalid_query(fmt::format("{} cannot reference a variable without MATCH, OPTIONAL MATCH, or UNWIND", label));
  }
}

bool is_percentile(ir::AggKind kind) {
  return kind == ir::AggKind::PercentileDisc || kind == ir::AggKind::PercentileCont;
}

// Without a MATCH no name is bound, so a bare variable or a property of one
// can only mean a graph value.
bool reads_graph_value(const ir::IRExpr& expr) {
  return expr.get_if<ir::IRExpr::Var>() != nullptr || expr.get_if<ir::IRExpr::RowField>() != nullptr;
}

// Scalars and aggregates are the only kinds let through; the generic last visitor refuses nodes,
// edges, paths and whatever else an item can be.
void validate_item(const ir::ReturnItem& item) {
  std::visit(types::Overload{
                 [](const ir::ReturnItem::Scalar& s) {
                   // Asked before the general variable test, which a bare variable would fail too,
                   // so that RETURN n gets the graph-value message while RETURN n + 1 gets the one
                   // about references.
                   if (reads_graph_value(s.expr)) throw invalid_query("RETURN graph value requires MATCH or OPTIONAL MATCH");
                   require_var_free(s.expr, "RETURN expression");
                 },
                 [](const ir::ReturnItem::Agg& a) {
                   const ir::AggItem& agg = a.item;
                   if (const auto* arg = std::get_if<ir::AggArg::Expr>(&agg.arg.node)) {
                     require_var_free(arg->expr, "RETURN aggregate expression");
                   } else if (!std::holds_alternative<ir::AggArg::Star>(agg.arg.node)) {
                     // The star of count(*) reads no variable and passes; any other argument that
                     // is not an expression ends here.
                     throw invalid_query("RETURN aggregate cannot reference a graph variable without MATCH");
                   }
                   // The remaining checks concern percentiles alone. They establish what
                   // aggregate_sql relies on: no DISTINCT, and a percentile argument that is
                   // present and free of variables.
                   if (!is_percentile(agg.kind)) return;
                   if (agg.distinct) throw invalid_query("DISTINCT is not supported for percentile aggregates");
                   if (!agg.percentile) throw invalid_query("percentile aggregate requires a percentile argument");
                   require_var_free(*agg.percentile, "percentile argument");
                 },
                 [](const auto&) { throw invalid_query("RETURN graph value requires MATCH or OPTIONAL MATCH"); },
             },
             item.node);
}

// A constant such as 0.5 is written from its value by the literal renderer; any other expression,
// for instance a computed one, goes through the expression renderer.
std::string percentile_sql(const ir::IRExpr& percentile) {
  if (const auto* constant = percentile.get_if<ir::IRExpr::Const>()) {
    return sql::read::return_only_literal_sql(constant->value);
  }
  return sql::read::return_only_expr_sql(percentile);
}

// Renders the argument first, then lets the kind choose the call around it. Percentiles become a
// two-argument function, argument then percentile; the other kinds share aggregate_call_sql, which
// also receives the DISTINCT flag.
std::string aggregate_sql(const ir::AggItem& agg) {
  std::string arg;
  if (const auto* expr = std::get_if<ir::AggArg::Expr>(&agg.arg.node)) {
    arg = sql::read::return_only_expr_sql(expr->expr);
  } else if (std::holds_alternative<ir::AggArg::Star>(agg.arg.node)) {
    arg = "*";
  } else {
    throw internal_error(fmt::format("RETURN-only unsupported aggregate arg: {}", ir::ir_name(agg.arg.kind())));
  }
  switch (agg.kind) {
    case ir::AggKind::Count:
    case ir::AggKind::Sum:
    case ir::AggKind::Avg:
    case ir::AggKind::Min:
    case ir::AggKind::Max:
    case ir::AggKind::Collect: return sql::aggregate_call_sql(agg.kind, agg.distinct, arg);
    case ir::AggKind::PercentileDisc:
    case ir::AggKind::PercentileCont: {
      // validate_item has already refused both cases as invalid queries, so reaching either throw
      // means an item came here unchecked. The first one also guards the dereference below.
      if (!agg.percentile) throw internal_error("percentile aggregate missing percentile argument");
      if (agg.distinct) throw internal_error("DISTINCT percentile aggregates should be rejected during lowering");
      const char* fn = agg.kind == ir::AggKind::PercentileDisc ? "zarn_cypher_percentile_disc"
                                                                : "zarn_cypher_percentile_cont";
      return fmt::format("{}({}, {})", fn, arg, percentile_sql(*agg.percentile));
    }
  }
  throw internal_error("RETURN-only unsupported aggregate kind");
}

std::string item_sql(const ir::ReturnItem& item) {
  if (const auto* scalar = std::get_if<ir::ReturnItem::Scalar>(&item.node)) {
    return sql::read::return_only_expr_sql(scalar->expr);
  }
  if (const auto* agg = std::get_if<ir::ReturnItem::Agg>(&item.node)) return aggregate_sql(agg->item);
  // Not reachable for items that passed validate_item, which lets only scalars and aggregates
  // through.
  throw internal_error(fmt::format("RETURN-only unsupported ReturnItem: {}", ir::ir_name(item.kind())));
}

// The lowered clause between validation and rendering. `grouping` is set when the items hold an
// aggregate; `skip` and `limit` stay empty when the clause has none, which is how return_only_sql
// chooses its paging form.
struct ReturnOnlyParts {
  std::vector<ir::ReturnItem> items;
  ir::OrderKeys order_by;
  bool distinct = false;
  bool grouping = false;
  std::optional<ir::IRExpr> skip;
  std::optional<ir::IRExpr> limit;
};

std::string return_only_sql(const ReturnOnlyParts& parts) {
  std::string out = parts.distinct ? "SELECT DISTINCT\n" : "SELECT\n";
  std::vector<std::string> scalar_sql;
  for (std::size_t i = 0; i < parts.items.size(); ++i) {
    const ir::ReturnItem& item = parts.items[i];
    std::string sql = item_sql(item);
    if (item.kind() == ir::ReturnItemKind::Scalar) scalar_sql.push_back(sql);
    // The quoted alias is the name by which the ORDER BY terms below refer to a column. The comma
    // follows all items but the last.
    out += fmt::format("  {} AS {}{}\n", sql, sql::quote_ident(ir::projection_alias(item)),
                       i + 1 < parts.items.size() ? "," : "");
  }
  if (parts.grouping && !scalar_sql.empty()) out += fmt::format("\nGROUP BY {}\n", fmt::join(scalar_sql, ", "));
  if (!parts.order_by.empty()) {
    std::vector<std::string> terms;
    for (const auto& [column, order] : parts.order_by) {
      // The sort runs on a key computed from the output column, not on the column itself, so that
      // values order by the Cypher rules; the direction is applied to that key.
      terms.push_back(fmt::format("{} {}", sql::cypher_sort_key_sql(sql::quote_ident(column)),
                                  order == ql::SortOrder::Desc ? "DESC" : "ASC"));
    }
    out += fmt::format("\nORDER BY {}\n", fmt::join(terms, ", "));
  }
  if (parts.limit && parts.skip) {
    out += fmt::format("LIMIT {} OFFSET {}\n", sql::outer_scalar_expr_sql(*parts.limit),
                       sql::outer_scalar_expr_sql(*parts.skip));
  } else if (parts.limit) {
    out += fmt::format("LIMIT {}\n", sql::outer_scalar_expr_sql(*parts.limit));
  } else if (parts.skip) {
    // SQLite takes OFFSET only after a LIMIT, and a negative LIMIT means no upper bound: SKIP 2
    // alone becomes LIMIT -1 OFFSET 2.
    out += fmt::format("LIMIT -1 OFFSET {}\n", sql::outer_scalar_expr_sql(*parts.skip));
  }
  return out;
}

}  // namespace

engine::StatementPlan plan_return_only(const backend::Store& db, const ql::ReturnClause* ret) {
  if (ret == nullptr) return deferred_read_plan({});
  ReturnOnlyParts parts;
  // SKIP is lowered and checked before LIMIT, and both before the items, so when several are wrong
  // the error reported is the first in that order.
  if (ret->skip) {
    parts.skip = ir::lower_skip_limit_readonly(ret->skip->count);
    ir::check_literal_count(*parts.skip, "SKIP");
  }
  if (ret->limit) {
    parts.limit = ir::lower_skip_limit_readonly(ret->limit->count);
    ir::check_literal_count(*parts.limit, "LIMIT");
  }

  // Nothing is bound ahead of this RETURN, so every table of names, paths and relationships is
  // empty and one empty slot map serves three places. Only the store's functions are supplied.
  const ir::NameSlots no_slots;
  const ir::NameSet no_names;
  const std::vector<ir::PathBinding> no_paths;
  const std::vector<ir::VarLenEdgeBinding> no_varlen;
  const ir::ProjectionScope scope{db.functions, no_slots, no_slots, no_slots, no_names, no_paths, no_varlen};
  ir::LoweredReturnItems lowered = ir::lower_return_items(ret->exprs, ret->order_by, scope);
  // The check must finish before the next line moves the items out of `lowered`.
  for (const ir::ReturnItem& item : lowered.items) validate_item(item);
  parts.items = std::move(lowered.items);
  parts.order_by = std::move(lowered.order_by);
  parts.distinct = ret->distinct;
  parts.grouping = lowered.has_aggregates;

  std::vector<std::uint8_t> phases = projection_phases(parts.items);
  return single_select_plan(return_only_sql(parts), std::move(phases));
}

}  // namespace zarn::runtime
