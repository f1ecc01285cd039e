#include "core/backends/default/staged/stage3/row_lookup_seeds.h"

#include "core/backends/default/staged/stage3/deferred_filters.h"
#include "core/backends/default/staged/stage3/row_driven_binds.h"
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

std::string row_operand_sql(const BindsRowScope& scope, const ResolvedPredAccess& operand) {
  if (const auto* field = std::get_if<ResolvedPredAccess::RowField>(&operand.node)) {
    return row_field_sql(scope, field->alias, field->field);
  }
  // A block WHERE writes a row field as an expression (WHERE a.id = r.from).
  if (const auto* expr = std::get_if<ResolvedPredAccess::Expr>(&operand.node)) {
    const auto* field = expr->expr->get_if<ResolvedIRExpr::RowField>();
    return field == nullptr ? std::string() : row_field_sql(scope, field->alias, field->field);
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
                        std::map<engine::ir::Slot, std::vector<RowLookupPredicate>>& candidates) {
  for (const engine::ir::ResolvedIRPredicate* pred : split_and_conjuncts(filter)) {
    if (pred->op != engine::ir::PropOp::Eq || !pred->rhs) continue;
    for (const auto& [side, other] : {std::pair{&pred->lhs, &*pred->rhs}, std::pair{&*pred->rhs, &pred->lhs}}) {
      const auto* prop = std::get_if<ResolvedPredAccess::Prop>(&side->node);
      if (prop == nullptr || prop->kind != engine::ir::VarKind::Node) continue;
      std::string value = row_operand_sql(scope, *other);
      if (value.empty()) continue;
      const auto key = ids.key_ids.find(prop->key);
      const std::int64_t key_id = key == ids.key_ids.end() ? backend::catalog::kMissingId : key->second;
      candidates[prop->var].push_back(
          RowLookupPredicate{key_id, static_cast<std::uint8_t>(LookupValueKind::RunTime), std::move(value)});
      break;
    }
  }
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
  std::map<engine::ir::Slot, std::vector<RowLookupPredicate>> candidates;
  for (const engine::ir::NodeBinding& node : shape.nodes) {
    if (node.filter) add_row_equalities(ids, scope, *node.filter, candidates);
  }
  if (analysis.where_filter && analysis.optionals.empty()) {
    add_row_equalities(ids, scope, *analysis.where_filter, candidates);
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
