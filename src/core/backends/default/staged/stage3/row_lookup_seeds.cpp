#include "core/backends/default/staged/stage3/row_lookup_seeds.h"

#include "core/backends/default/sql/read/rowless_filter.h"
#include "core/backends/default/staged/label_group_filter.h"
#include "core/backends/default/staged/stage3/deferred_filters.h"
#include "core/backends/default/staged/stage3/row_driven_binds.h"
#include "core/backends/default/staged/stage3/seed_row_values.h"
#include "core/backends/default/staged/stage3/typed_comparisons.h"

namespace zarn::staged {

namespace row_lookup_seeds_detail {

using engine::ir::ResolvedIRExpr;
using engine::ir::ResolvedPredAccess;

// The row value an operand reads, as SQL over the seed row, or empty when
// it reads anything else.
std::string row_field_sql(const BindsRowScope& scope, const std::string& alias, const std::string& field) {
  if (!scope.columns.contains(alias + "__value")) return {};
  return deferred_filter_expr_sql(scope, ResolvedIRExpr(ResolvedIRExpr::RowField{alias, field}));
}

// The row value an operand reads, as SQL over the seed row, or empty when
// it reads anything else. A value whose computation may raise is taken only
// under `may_fail_guard` (empty: not at all), a condition that holds exactly
// when the filters would have computed it for the row; the value is NULL
// where it does not hold.
std::string row_operand_sql(const BindsRowScope& scope, const ResolvedPredAccess& operand,
                            const std::string& may_fail_guard) {
  if (const auto* field = std::get_if<ResolvedPredAccess::RowField>(&operand.node)) {
    return row_field_sql(scope, field->alias, field->field);
  }
  if (const auto* expr = std::get_if<ResolvedPredAccess::Expr>(&operand.node)) {
    if (!reads_only_seed_row(scope, *expr->expr)) return {};
    const std::string value = deferred_filter_expr_sql(scope, *expr->expr);
    if (!sql::read::value_may_fail(*expr->expr)) return value;
    return may_fail_guard.empty() ? std::string() : "CASE WHEN " + may_fail_guard + " THEN " + value + " END";
  }
  if (const auto* column = std::get_if<ResolvedPredAccess::BindCol>(&operand.node)) {
    const auto found = scope.columns.find(column->name + "__value");
    return found == scope.columns.end() ? std::string() : found->second;
  }
  return {};
}

// Adds the filter's equalities of a property of the node at `slot` with a
// row value to the slot's candidates.
void add_row_equalities(const BlockIds& ids, const BindsRowScope& scope, const engine::ir::ResolvedWhereIR& filter,
                        const std::string& may_fail_guard,
                        std::map<engine::ir::Slot, std::vector<RowLookupPredicate>>& candidates) {
  for (const engine::ir::ResolvedIRPredicate* pred : split_and_conjuncts(filter)) {
    if (pred->op != engine::ir::PropOp::Eq || !pred->rhs) continue;
    for (const auto& [side, other] : {std::pair{&pred->lhs, &*pred->rhs}, std::pair{&*pred->rhs, &pred->lhs}}) {
      const auto* prop = std::get_if<ResolvedPredAccess::Prop>(&side->node);
      if (prop == nullptr || prop->kind != engine::ir::VarKind::Node) continue;
      std::string value = row_operand_sql(scope, *other, may_fail_guard);
      if (value.empty()) continue;
      const auto key = ids.key_ids.find(prop->key);
      const std::int64_t key_id = key == ids.key_ids.end() ? backend::catalog::kMissingId : key->second;
      candidates[prop->var].push_back(
          RowLookupPredicate{key_id, static_cast<std::uint8_t>(LookupValueKind::RunTime), std::move(value)});
      break;
    }
  }
}

// Where the block matches one node beside those the seed rows carry, tested
// by one comparison and nothing else, the filters compute the compared value
// for a row exactly when some node has the node's labels: the condition for
// that. Empty otherwise.
std::string lone_comparison_guard(const BlockIds& ids, const Stage3Analysis& analysis, const ReadShape& shape,
                                  const std::map<std::string, std::string>& seeded) {
  if (!shape.edges.empty() || !shape.varlen_edges.empty() || !analysis.optionals.empty()) return {};
  const engine::ir::NodeBinding* matched = nullptr;
  for (const engine::ir::NodeBinding& node : shape.nodes) {
    const bool carried = node.slot >= 0 && static_cast<std::size_t>(node.slot) < shape.node_names.size() &&
                         seeded.contains(shape.node_names[static_cast<std::size_t>(node.slot)] + "__id");
    if (carried && node.labels.empty() && !node.filter) continue;
    if (matched != nullptr) return {};
    matched = &node;
  }
  if (matched == nullptr || matched->filter.has_value() == analysis.where_filter.has_value()) return {};
  const engine::ir::ResolvedWhereIR& filter = matched->filter ? *matched->filter : *analysis.where_filter;
  if (filter.get_if<engine::ir::ResolvedWhereIR::Pred>() == nullptr) return {};
  std::vector<std::int64_t> label_ids;
  for (const std::string& label : matched->labels) {
    const auto found = ids.label_ids.find(label);
    if (found == ids.label_ids.end() || found->second == backend::catalog::kMissingId) return "0";
    label_ids.push_back(found->second);
  }
  if (label_ids.empty()) return "EXISTS (SELECT 1 FROM node)";
  return "EXISTS (SELECT 1 FROM node WHERE label_group_id IN (" + label_group_filter_sql(std::move(label_ids)) + "))";
}

}  // namespace row_lookup_seeds_detail

std::map<engine::ir::Slot, RowLookupRequest> row_lookup_requests(const Stage3Context& context,
                                                                 const Stage3Analysis& analysis,
                                                                 const ReadShape& shape, const SeedTable& seed,
                                                                 const std::map<std::string, std::string>& seeded) {
  using namespace row_lookup_seeds_detail;
  std::map<engine::ir::Slot, RowLookupRequest> out;
  if (context.block_ids == nullptr) return out;
  const BlockIds& ids = *context.block_ids;
  const ColumnSqlMap columns = seed_columns_sql(seed);
  const BindsRowScope scope{context, analysis.scalar_names, shape.node_names, shape.edge_names, columns};
  const std::string may_fail_guard = lone_comparison_guard(ids, analysis, shape, seeded);
  std::map<engine::ir::Slot, std::vector<RowLookupPredicate>> candidates;
  for (const engine::ir::NodeBinding& node : shape.nodes) {
    if (node.filter) add_row_equalities(ids, scope, *node.filter, may_fail_guard, candidates);
  }
  if (analysis.where_filter && analysis.optionals.empty()) {
    add_row_equalities(ids, scope, *analysis.where_filter, may_fail_guard, candidates);
  }
  for (const engine::ir::NodeBinding& node : shape.nodes) {
    const auto found = candidates.find(node.slot);
    if (found == candidates.end() || node.slot < 0 ||
        static_cast<std::size_t>(node.slot) >= shape.node_names.size()) {
      continue;
    }
    const std::string& name = shape.node_names[static_cast<std::size_t>(node.slot)];
    if (seeded.contains(name + "__id")) continue;
    out.emplace(node.slot, RowLookupRequest{name, node.labels, std::move(found->second), std::nullopt});
  }
  return out;
}

}  // namespace zarn::staged
