/*
 * Builds a DELETE that thins out the seed table before the block's pattern is joined to it.
 * seed_prefilter_steps splits the WHERE into conjuncts, SeedOnlyTest picks those that can be
 * decided from columns the seed already carries, and deferred_where_filter_sql writes them as SQL
 * over the seed row (alias s). Conjuncts that are not picked take no part in the DELETE. The
 * result is a single Exec step, or no step when nothing qualifies, and it has to run before the
 * seed rows are joined.
 */
#include "core/backends/default/staged/stage3/seed_prefilter.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <optional>
#include <string>

#include "core/backends/default/sql/prop_op_sql.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/row_condition.h"
#include "core/backends/default/staged/stage3/deferred_filters.h"
#include "core/backends/default/staged/stage3/filter_helpers.h"
#include "core/backends/default/staged/stage3/row_driven_binds.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_walk.h"
#include "types/overload.h"

namespace zarn::staged {

namespace seed_prefilter_detail {

namespace ir = engine::ir;
using ir::ResolvedIRExpr;
using ir::ResolvedPredAccess;
using ir::ResolvedWhereIR;
using ir::Slot;
using ir::VarKind;

// Decides whether a conjunct reads only seed columns, each the very column
// the block's rows would give it, and cannot raise.
class SeedOnlyTest {
 public:
  SeedOnlyTest(const Stage3Analysis& analysis, const ColumnSqlMap& block, const ColumnSqlMap& seed)
      : analysis_(analysis), block_(block), seed_(seed) {}

  // Accepts a filter only if all its leaves pass. An OR needs this as much as an AND: in r.x = 1
  // OR n.y = 2, with only r carried, a row with x = 2 may still be kept by some n, so the first
  // branch alone must not delete it. depth_ is shared with expr(), so nested filters and
  // expressions count towards one limit.
  bool where(const ResolvedWhereIR& filter) {
    ir::DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    const auto all = [this](const auto& children) {
      return std::all_of(children.begin(), children.end(), [this](const auto& child) { return where(*child); });
    };
    return std::visit(types::Overload{
                          [&](const ResolvedWhereIR::Pred& p) { return predicate(p.value); },
                          [&](const ResolvedWhereIR::And& a) { return all(a.value); },
                          [&](const ResolvedWhereIR::Or& o) { return all(o.value); },
                          [&](const ResolvedWhereIR::Not& n) { return where(*n.value); },
                          [](const auto&) { return false; },
                      },
                      filter.node);
  }

 private:
  bool predicate(const ir::ResolvedIRPredicate& p) {
    using ir::PropOp;
    // A missing right side passes here, as tests like IsNull have none; In asks for one again
    // below.
    const bool rhs_ok = !p.rhs || operand(*p.rhs);
    if (!operand(p.lhs) || !rhs_ok) return false;
    switch (p.op) {
      // A list other than a literal one is left to the WHERE.
      case PropOp::In: return p.rhs && std::holds_alternative<ResolvedPredAccess::Const>(p.rhs->node);
      case PropOp::StartsWith:
      case PropOp::EndsWith:
      case PropOp::Contains:
      case PropOp::IsNull:
      case PropOp::IsNotNull:
      case PropOp::Exists:
      case PropOp::NotExists: return true;
      // Operators that are neither listed above nor comparisons are refused.
      default: return sql::is_comparison(p.op);
    }
  }

  // A field of a row value may raise (the value is no map): left out.
  bool operand(const ResolvedPredAccess& access) {
    // A property or label counts as carried as soon as the seed has the id of its node or
    // relationship, whatever the key.
    return std::visit(types::Overload{
                          [&](const ResolvedPredAccess::Prop& p) { return graph_var(p.kind, p.var); },
                          [&](const ResolvedPredAccess::Label& l) { return graph_var(VarKind::Node, l.var); },
                          [](const ResolvedPredAccess::Const&) { return true; },
                          [&](const ResolvedPredAccess::BindCol& b) { return value(b.name); },
                          [&](const ResolvedPredAccess::Expr& e) { return expr(*e.expr); },
                          [](const ResolvedPredAccess::RowField&) { return false; },
                      },
                      access.node);
  }

  // Literals, variables, lists of them and the ids, properties and labels
  // of nodes and relationships; anything computed is left to the WHERE.
  bool expr(const ResolvedIRExpr& e) {
    ir::DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    using S = ir::ResolvedGraphSelector;
    if (e.get_if<ResolvedIRExpr::Const>() != nullptr || e.get_if<ResolvedIRExpr::PropertyConst>() != nullptr) {
      return true;
    }
    if (const auto* var = e.get_if<ResolvedIRExpr::Var>()) return value(name_at(analysis_.scalar_names, var->var));
    if (const auto* node = e.get_if<ResolvedIRExpr::RuntimeNodeRef>()) return graph_var(VarKind::Node, node->var);
    if (const auto* edge = e.get_if<ResolvedIRExpr::RuntimeEdgeRef>()) return graph_var(VarKind::Edge, edge->var);
    if (e.get_if<ResolvedIRExpr::List>() != nullptr) {
      // An empty list passes, and after the first refused item the others are no longer tested.
      bool all = true;
      ir::for_each_child(e, [&](const ResolvedIRExpr& item) { all = all && expr(item); });
      return all;
    }
    const auto* graph = e.get_if<ResolvedIRExpr::Graph>();
    if (graph == nullptr) return false;
    return std::visit(types::Overload{
                          [&](const S::NodeId& s) { return graph_var(VarKind::Node, s.var); },
                          [&](const S::EdgeId& s) { return graph_var(VarKind::Edge, s.var); },
                          [&](const S::Prop& s) { return graph_var(s.kind, s.var); },
                          [&](const S::HasLabel& s) { return graph_var(VarKind::Node, s.var); },
                          [](const auto&) { return false; },
                      },
                      graph->selector.node);
  }

  // A slot out of range gives an empty name, which both graph_var and value refuse.
  static std::string name_at(const std::vector<std::string>& names, Slot slot) {
    return slot >= 0 && static_cast<std::size_t>(slot) < names.size() ? names[static_cast<std::size_t>(slot)]
                                                                      : std::string();
  }

  // Dereferences read_shape, so the test may only be used once a shape is known to exist;
  // seed_prefilter_steps returns early without one. A node named a passes when both the block and
  // the seed have the column a__id.
  bool graph_var(VarKind kind, Slot slot) const {
    const ReadShape& shape = *analysis_.read_shape;
    const std::string name = name_at(kind == VarKind::Edge ? shape.edge_names : shape.node_names, slot);
    return !name.empty() && carried(name + "__id");
  }

  // The column a variable's value is read from, in the order the filters
  // resolve it (deferred_bind_column_sql); a row held by its rowid is read
  // from its source, not from the seed.
  bool value(const std::string& name) const {
    if (name.empty() || analysis_.host_row_ids.contains(name) || analysis_.seeded_host_rows.contains(name)) {
      return false;
    }
    // The first column the block has decides, even if the seed lacks it. With x__value and x__id
    // in the block but only x__id in the seed, x is refused: the filters would read x__value, so
    // testing the id instead could delete the wrong rows.
    if (block_.contains(name)) return carried(name);
    if (name.find("__") != std::string::npos) return false;
    for (const std::string& column : {name + "__value", name + "__id"}) {
      if (block_.contains(column)) return carried(column);
    }
    return false;
  }

  // Both maps must have the column: one missing from the seed has no value yet, and one missing
  // from the block is not what the filters would read.
  bool carried(const std::string& column) const { return block_.contains(column) && seed_.contains(column); }

  const Stage3Analysis& analysis_;
  const ColumnSqlMap& block_;
  const ColumnSqlMap& seed_;
  std::size_t depth_ = 0;
};

// The top-level conjuncts of a WHERE.
std::vector<const ResolvedWhereIR*> conjuncts_of(const ResolvedWhereIR& filter) {
  // Only the outermost AND is split, so an AND nested deeper is accepted or refused as a whole.
  // The pointers refer into the filter, which must outlive them.
  std::vector<const ResolvedWhereIR*> conjuncts;
  if (const auto* all = filter.get_if<ResolvedWhereIR::And>()) {
    for (const auto& child : all->value) conjuncts.push_back(&*child);
  } else {
    conjuncts.push_back(&filter);
  }
  return conjuncts;
}

}  // namespace seed_prefilter_detail

std::vector<engine::Op> seed_prefilter_steps(const Stage3Context& context, const Stage3Analysis& analysis) {
  using namespace seed_prefilter_detail;
  const std::optional<SeedTable>& seed = context.inputs.seed;
  const bool joins_pattern = analysis.read_shape && analysis.read_shape->binds_anything();
  // Without a seed there are no rows to thin out, and without a pattern there is no join to spare.
  // Blocks with a row driver are left alone.
  if (!seed || !analysis.where_filter || !joins_pattern || analysis.has_row_driver()) return {};
  const ColumnSqlMap block = binds_row_columns(analysis.schema);
  const ColumnSqlMap carried = seed_columns_sql(*seed);
  // The seed row's value of each block column it carries, by the block's name.
  ColumnSqlMap columns;
  // The scope below resolves names through this map, so it offers just the columns that
  // SeedOnlyTest can accept by name.
  for (const auto& [name, sql_text] : carried) {
    if (block.contains(name)) columns.emplace(name, sql_text);
  }
  SeedOnlyTest seed_only(analysis, block, carried);
  const ReadShape& shape = *analysis.read_shape;
  const BindsRowScope scope{context, analysis.scalar_names, shape.node_names, shape.edge_names, columns};
  std::vector<std::string> tests;
  // Conjuncts are ANDed, so a row that fails one of them is rejected whatever the pattern finds,
  // and each can be tested without the rest.
  for (const ResolvedWhereIR* conjunct : conjuncts_of(*analysis.where_filter)) {
    if (seed_only.where(*conjunct)) tests.push_back(deferred_where_filter_sql(scope, *conjunct));
  }
  // Joining no tests would give the condition "()", which is not valid SQL.
  if (tests.empty()) return {};
  const std::string condition = fmt::format("({})", fmt::join(tests, " AND "));
  // A WHERE keeps a row only when its condition is true, so NULL has to count as a rejection. For
  // a carried age of NULL, age > 5 is NULL, COALESCE makes it 0 and the row is deleted. Rows that
  // stay keep their __rn, so the numbering may have gaps afterwards.
  return {engine::op::Exec{fmt::format(
      "\n-- Seed rows the WHERE rejects on carried values alone, removed before the pattern joins them.\n"
      "DELETE FROM {} AS s WHERE COALESCE({}, 0) = 0;",
      sql::requote_ident(seed->name), sql::row_condition_sql(condition, "s.\"__rn\""))}};
}

}  // namespace zarn::staged
