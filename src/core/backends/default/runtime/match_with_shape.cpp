#include "core/backends/default/runtime/match_with_shape.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "core/backends/default/runtime/chain_sql.h"
#include "core/backends/default/runtime/read_only_query.h"
#include "core/backends/default/runtime/read_plan_steps.h"
#include "core/backends/default/runtime/store_read_catalog.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/read_plan_sql.h"
#include "core/engine/rowless_conjuncts.h"
#include "core/engine/cypher_normalize.h"
#include "core/engine/ir/lower_match_entry.h"
#include "core/engine/segment_visitors.h"
#include "ql/ast/expression_children.h"

namespace zarn::runtime {

namespace match_with_detail {

namespace ir = engine::ir;
using ItemKind = ir::ReturnItemKind;

constexpr std::string_view kWithTable = "__zarn_with_0";
constexpr std::string_view kRawTable = "__zarn_with_raw_0";

// Items a WITH WHERE may be evaluated over: values, not whole graph
// elements or paths, and nothing computed after grouping.
bool is_filterable_item(const ir::ReturnItem& item) {
  switch (item.kind()) {
    case ItemKind::NodeProperty: case ItemKind::NodeId: case ItemKind::EdgeProperty: case ItemKind::EdgeId:
    case ItemKind::EdgeType: case ItemKind::PathLength:
      return true;
    case ItemKind::Scalar:
      return std::get<ir::ReturnItem::Scalar>(item.node).phase == ir::AggPhase::PreAgg;
    default:
      return false;
  }
}

// Whether the WITH hands on its input rows unchanged: bare variables under
// their own names (or *), nothing else.
bool passes_rows_on(const ql::WithClause& with) {
  if (with.distinct || !with.order_by.empty() || with.skip || with.limit) return false;
  return std::all_of(with.exprs.begin(), with.exprs.end(), [](const ql::Expression& item) {
    if (std::holds_alternative<ql::VarE>(item.node)) return true;
    const auto* alias = std::get_if<ql::Alias>(&item.node);
    const auto* var = alias != nullptr ? std::get_if<ql::VarE>(&alias->expr->node) : nullptr;
    return var != nullptr && var->name == alias->name;
  });
}

ql::Expression both_hold(ql::Expression a, ql::Expression b) {
  return ql::Expression(ql::BooleanExpr{ql::BooleanOp::And, types::Box<ql::Expression>(std::move(a)),
                                        types::Box<ql::Expression>(std::move(b))});
}

// Whether e tests a pattern (a pattern predicate, EXISTS or a pattern
// comprehension), which the read SQL tests as a condition of its own, not
// as a value under CASE.
bool tests_pattern(const ql::Expression& e) {
  return !ql::walk_expression(e, [](const ql::Expression& node) {
    const bool pattern = std::holds_alternative<ql::PatternPredicate>(node.node) ||
                         std::holds_alternative<types::Box<ql::ExistentialBody>>(node.node) ||
                         std::holds_alternative<types::Box<ql::PatternComprehension>>(node.node);
    return pattern ? ql::WalkStep::Stop : ql::WalkStep::Continue;
  });
}

// The WITH's condition `after` over the rows the MATCH's condition `first`
// keeps. SQL tests the terms of one WHERE in the order it picks, and one
// that reads no table before all others: such an `after`, and any after a
// `first` that may fail, is guarded by `first`, so that it is never
// evaluated, nor failing, on a row `first` rejects, and `first` is
// evaluated on every row. Otherwise `after` stays a term of its own, which
// an index may serve; a pattern test on either side is left to SQL's order.
ql::Expression holds_after(const ql::Expression& first, ql::Expression after) {
  const bool ordered = reads_no_variable(after) || engine::condition_may_fail(first);
  if (!ordered || tests_pattern(first) || tests_pattern(after)) {
    return both_hold(first, std::move(after));
  }
  ql::GCase guarded{{}, types::Box<ql::Expression>(ql::Expression())};
  guarded.when.push_back(ql::When{types::Box<ql::Expression>(first), types::Box<ql::Expression>(std::move(after))});
  return both_hold(first, ql::Expression(ql::CaseExpr(std::move(guarded))));
}

}  // namespace match_with_detail

using namespace match_with_detail;

std::optional<engine::StatementPlan> plan_match_with_return(const backend::Store& db,
                                                            const std::vector<ql::Clause>& clauses) {
  if (clauses.size() < 3) return std::nullopt;
  const auto* match = std::get_if<ql::MatchClause>(&clauses.front());
  const auto* ret = std::get_if<ql::ReturnClause>(&clauses.back());
  if (match == nullptr || ret == nullptr || ret->exprs.empty()) return std::nullopt;
  std::vector<const ql::WithClause*> withs;
  for (std::size_t i = 1; i + 1 < clauses.size(); ++i) {
    const auto* with = std::get_if<ql::WithClause>(&clauses[i]);
    if (with == nullptr) return std::nullopt;
    withs.push_back(with);
  }
  if (read_needs_staged_pipeline(db, clauses)) return std::nullopt;

  ir::ReadPlan plan = ir::lower_match(db.functions, match->pattern, match->where_, &clauses[1]);
  if (plan.match.filter && where_has_exists_subquery(*plan.match.filter)) return std::nullopt;
  ir::Projection& projection = plan.projection;
  std::optional<ir::IRExpr> filter;
  if (withs.front()->where_) {
    const auto* expr = std::get_if<ir::IRExpr>(&projection.filter.node);
    if (expr == nullptr || projection.aggregating) return std::nullopt;
    if (!std::all_of(projection.items.begin(), projection.items.end(), is_filterable_item)) return std::nullopt;
    filter = std::move(*expr);
    projection.filter = {};
  }
  if (sql::read::read_plan_unsupported_reason(plan)) return std::nullopt;

  const bool match_may_fail = match->where_ && engine::condition_may_fail(match->where_->predicate);
  ChainTable table{std::string(kWithTable), {}, match_may_fail};
  const std::vector<std::uint8_t> flags = projection_phases(projection.items);
  for (const ir::ReturnItem& item : projection.items) {
    if (ir::is_visible_item(item)) table.names.emplace_back(ir::projection_alias(item), flags[table.names.size()]);
  }
  std::optional<std::string> truth;
  if (filter) {
    const ColumnMap raw = columns_over(kRawTable, table.names);
    if (!(truth = chain_filter_sql(*filter, raw))) return std::nullopt;
    // Held back until a row reaches it, a false condition still lets the
    // WITH's ORDER BY compute its keys, which may fail.
    truth = truth_on_each_row(std::move(*truth), withs.front()->where_->predicate, raw);
  }
  const std::string inner = sql::read::emit_read_plan(StoreReadCatalog(db), plan);
  const engine::NameSet entities = engine::single_entity_variables(match->pattern);
  const auto matched_entity = [&entities](const std::string& var) { return entities.contains(var); };
  const bool whole = with_rows_read_whole(*withs.front(), withs.size() == 1 ? ret : nullptr, matched_entity);
  if (whole && pages(*withs.front())) return std::nullopt;
  const char* materialized = whole ? "MATERIALIZED " : "";
  std::vector<std::string> ctes;
  if (truth) {
    // SQL would fold the MATCH's rows into the filtering SELECT and test a
    // condition as soon as the tables it reads are joined (one reading only
    // constants before any row), or before the MATCH's own: one that may
    // fail, or one after a MATCH condition that may, waits for whole rows.
    const bool whole_rows = engine::condition_may_fail(withs.front()->where_->predicate) || match_may_fail;
    table.failing_condition_before = whole_rows;
    ctes.push_back(fmt::format("{0} AS {4}(\n{1}\n),\n{2} AS {5}(\nSELECT * FROM {0}\nWHERE {3}\n)",
                               sql::quote_ident(kRawTable), inner, sql::quote_ident(kWithTable), *truth,
                               whole_rows ? "MATERIALIZED " : "", materialized));
  } else {
    ctes.push_back(fmt::format("{} AS {}(\n{}\n)", sql::quote_ident(kWithTable), materialized, inner));
  }
  for (std::size_t i = 1; i < withs.size(); ++i) {
    auto next = chained_with_table(db.functions, *withs[i], table, fmt::format("__zarn_with_{}", i),
                                   i + 1 == withs.size() ? ret : nullptr);
    if (!next) return std::nullopt;
    ctes.push_back(std::move(next->first));
    table = std::move(next->second);
  }

  ColumnMap map = columns_over(table.name, table.names);
  std::vector<std::string> default_order;
  if (ret->order_by.empty() && !withs.back()->order_by.empty()) {
    auto terms = order_terms_over(withs.back()->order_by, map);
    if (!terms) return std::nullopt;
    default_order = std::move(*terms);
  }
  const auto columns = chain_projection_sql(db.functions, ret->exprs, map);
  if (!columns) return std::nullopt;
  std::string sql = fmt::format("WITH {}\nSELECT {}{}\nFROM {}{}", fmt::join(ctes, ",\n"),
                                columns->distinct_keyword(ret->distinct), fmt::join(columns->columns, ", "),
                                sql::quote_ident(table.name), columns->distinct_grouping(ret->distinct));
  if (!append_order_and_paging(sql, ret->order_by, ret->skip, ret->limit, map, default_order)) return std::nullopt;
  return single_select_plan(std::move(sql), columns->flags);
}

std::optional<engine::StatementPlan> plan_passthrough_with(const backend::Store& db,
                                                           const std::vector<ql::Clause>& clauses) {
  if (clauses.size() != 3) return std::nullopt;
  const auto* match = std::get_if<ql::MatchClause>(&clauses[0]);
  const auto* with = std::get_if<ql::WithClause>(&clauses[1]);
  const auto* ret = std::get_if<ql::ReturnClause>(&clauses[2]);
  if (match == nullptr || with == nullptr || ret == nullptr || !passes_rows_on(*with)) return std::nullopt;
  // RETURN * lists what the WITH passed on, which may be fewer variables.
  const auto is_star = [](const ql::Expression& item) {
    const auto* var = std::get_if<ql::VarE>(&item.node);
    return var != nullptr && var->name == "*";
  };
  if (std::any_of(ret->exprs.begin(), ret->exprs.end(), is_star)) return std::nullopt;
  // Filtering a MATCH's rows after it equals filtering them while matching,
  // once the WITH's condition only reads the rows the MATCH's keeps.
  if (with->where_ && engine::reads_walk_variable(*match, with->where_->predicate)) return std::nullopt;
  ql::MatchClause folded = *match;
  if (with->where_) {
    folded.where_ = ql::Where{folded.where_ ? holds_after(folded.where_->predicate, with->where_->predicate)
                                            : with->where_->predicate};
  }
  return plan_read_only_query(db, {ql::Clause(std::move(folded)), clauses[2]});
}

}  // namespace zarn::runtime
