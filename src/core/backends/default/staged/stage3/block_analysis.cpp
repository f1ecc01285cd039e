#include "core/backends/default/staged/stage3/block_analysis.h"

#include <algorithm>
#include <variant>

#include "core/backends/default/staged/path_values.h"
#include "core/backends/default/staged/stage3/block_scans.h"
#include "core/backends/default/staged/stage3/host_row_sources.h"
#include "core/backends/default/staged/stage3/node_id_constraints.h"
#include "core/backends/default/staged/stage3/node_seeds.h"
#include "core/backends/default/staged/stage3/stage3_names.h"

namespace zarn::staged {

namespace block_analysis_detail {

using namespace engine::ir;

class SchemaBuilder {
 public:
  explicit SchemaBuilder(BindsSchema& schema) : schema_(schema) {}

  void add(const std::string& name, BindsColumnType type, bool nullable = true) {
    if (!names_.insert(name).second) return;
    schema_.columns.push_back(BindsColumn{name, nullable, type});
  }
  void kind(const std::string& variable, BindsKind kind) { schema_.kinds.emplace(variable, kind); }

 private:
  BindsSchema& schema_;
  std::set<std::string> names_;
};

bool is_carried_field(const std::string& field) { return field_has_own_column(field); }

// Whether a constant has a type the operator compares while a property row
// is scanned: scalars for (in)equality, numbers and texts for ranges, texts
// for the string tests, a list for IN.
bool const_fits(PropOp op, const ql::PrimV& value) {
  const bool is_number = std::holds_alternative<std::int64_t>(value) || std::holds_alternative<double>(value);
  const bool is_text = std::holds_alternative<std::string>(value);
  switch (op) {
    case PropOp::Eq:
    case PropOp::Ne: return is_number || is_text || std::holds_alternative<bool>(value);
    case PropOp::Lt:
    case PropOp::Lte:
    case PropOp::Gt:
    case PropOp::Gte: return is_number || is_text;
    case PropOp::In: return value.index() >= 5;
    case PropOp::StartsWith:
    case PropOp::EndsWith:
    case PropOp::Contains: return is_text;
    default: return false;
  }
}

bool pred_pushes_down(const ResolvedIRPredicate& pred, Slot slot, VarKind kind, const BlockIds* ids) {
  const auto* prop = std::get_if<ResolvedPredAccess::Prop>(&pred.lhs.node);
  if (prop == nullptr || prop->var != slot || prop->kind != kind || ids == nullptr) return false;
  const auto key = ids->key_ids.find(prop->key);
  if (key == ids->key_ids.end()) return false;
  if (prop_op_is_unary(pred.op)) return !pred.rhs;
  if (!pred.rhs) return false;
  const auto* constant = std::get_if<ResolvedPredAccess::Const>(&pred.rhs->node);
  return constant != nullptr && const_fits(pred.op, constant->value);
}

std::string name_at(const std::vector<std::string>& names, Slot slot) {
  return slot >= 0 && static_cast<std::size_t>(slot) < names.size() ? names[static_cast<std::size_t>(slot)]
                                                                    : std::string();
}

// Whether only fields kept in their own columns are read of a bound host
// row, by the block and by its subqueries: then its whole value is never
// built, and the fields the subqueries read are carried too. The blocks
// after it read the row again by its rowid.
bool reads_host_row_by_fields(const BlockInputs& inputs, const HybridPlan& plan, const std::string& alias) {
  if (!plan.bind_sources.contains(alias)) return false;
  const auto by_fields = [&alias](const HybridPlan* reader) { return reads_row_by_own_fields_only(*reader, alias); };
  return by_fields(&plan) && std::all_of(inputs.subquery_plans.begin(), inputs.subquery_plans.end(), by_fields);
}

// Whether a relationship list of the block's patterns, in its MATCH or an
// OPTIONAL MATCH group, is named `alias`: a list the rows hold under that
// name stands for it.
bool names_varlen_edge(const HybridPlan& plan, const std::string& alias) {
  const auto named = [&alias](const std::vector<VarLenEdgeBinding>& edges) {
    return std::any_of(edges.begin(), edges.end(), [&alias](const VarLenEdgeBinding& edge) {
      return edge.name && *edge.name == alias;
    });
  };
  return named(plan.varlen_edges) || std::any_of(plan.optionals.begin(), plan.optionals.end(),
                                                 [&named](const OptionalMatchPlan& group) {
                                                   return named(group.varlen_edges);
                                                 });
}

// A list that a block only unwinds, and that nothing after its UNWIND reads
// (the block's MATCH, OPTIONAL MATCH groups, filters and projection), gets
// no column: each unwound row would hold the whole list, so the rows would
// grow with the square of its length. Nothing reads the rows after a block
// that projects or ends its part; an existential subquery reads a copy of
// them.
bool only_unwound(const HybridPlan& plan, const BlockInputs& inputs, std::size_t column) {
  const bool rows_end_here = plan.projection || inputs.last_of_part;
  if (!rows_end_here || !inputs.subquery_plans.empty() || plan.unwinds.empty() || !plan.procedure_calls.empty()) {
    return false;
  }
  const std::string& alias = plan.value_vars[column];
  const bool unwind_alias = std::any_of(plan.unwinds.begin(), plan.unwinds.end(),
                                        [column](const UnwindSource& unwind) { return unwind.column == column; });
  if (unwind_alias || plan.bind_sources.contains(alias) || plan.path_map.contains(alias) ||
      names_varlen_edge(plan, alias) ||
      std::find(plan.filter_vars.begin(), plan.filter_vars.end(), alias) != plan.filter_vars.end()) {
    return false;
  }
  return !reads_value_beyond_unwinds(plan, column);
}

void build_schema(Stage3Analysis& analysis, const HybridPlan& plan, const BlockInputs& inputs) {
  SchemaBuilder schema(analysis.schema);
  RowFields fields = collect_row_fields(plan);
  const auto is_graph_var = [&plan](const std::string& name) {
    return std::find(plan.node_names.begin(), plan.node_names.end(), name) != plan.node_names.end() ||
           std::find(plan.edge_names.begin(), plan.edge_names.end(), name) != plan.edge_names.end();
  };
  for (std::size_t column = 0; column < plan.value_vars.size(); ++column) {
    const std::string& alias = plan.value_vars[column];
    // A node or relationship a WITH carries is a graph variable: its id
    // column below carries it.
    if (is_graph_var(alias)) continue;
    if (only_unwound(plan, inputs, column)) {
      analysis.unwound_only_values.push_back(alias);
      continue;
    }
    schema.add(alias + "__value", BindsColumnType::Blob);
    schema.kind(alias, BindsKind::RowAlias);
    if (reads_host_row_by_fields(inputs, plan, alias)) {
      analysis.rows_read_by_field.insert(alias);
      for (const HybridPlan* reader : inputs.subquery_plans) {
        const RowFields read = collect_row_fields(*reader);
        if (const auto found = read.find(alias); found != read.end()) {
          fields[alias].insert(found->second.begin(), found->second.end());
        }
      }
    }
    if (const auto read = fields.find(alias); read != fields.end()) {
      for (const std::string& field : read->second) {
        if (is_carried_field(field)) schema.add(alias + "__" + field, BindsColumnType::Blob);
      }
    }
  }
  for (const auto& [alias, read] : fields) {
    if (alias.starts_with("__")) continue;
    for (const std::string& field : read) {
      if (is_carried_field(field)) schema.add(alias + "__" + field, BindsColumnType::Blob);
    }
  }
  for (const std::string& name : plan.node_names) {
    if (!is_pattern_alias(name)) continue;
    schema.add(name + "__id", BindsColumnType::Integer);
    schema.kind(name, BindsKind::Node);
  }
  for (const std::string& name : plan.edge_names) {
    if (!is_pattern_alias(name)) continue;
    schema.add(name + "__id", BindsColumnType::Integer);
    schema.kind(name, BindsKind::Relationship);
  }
  for (const VarLenEdgeBinding& edge : plan.varlen_edges) {
    schema.add(varlen_epath_column(static_cast<std::int64_t>(edge.index)), BindsColumnType::Text);
  }
  for (const OptionalMatchPlan& group : plan.optionals) {
    for (const VarLenEdgeBinding& edge : group.varlen_edges) {
      schema.add(varlen_epath_column(static_cast<std::int64_t>(edge.index)), BindsColumnType::Text);
    }
  }
  for (const auto& [slot, name] : plan.bind_vars) {
    schema.add(name + "__id", BindsColumnType::Integer);
    schema.kind(name, slot == kEdgeBindSlot ? BindsKind::Relationship : BindsKind::Node);
  }
}

void place_filters(Stage3Analysis& analysis, const HybridPlan& plan, const BlockIds* ids) {
  if (plan.filter) {
    analysis.where_filter = *plan.filter;
    analysis.deferred_filters.push_back({FilterPlacement{FilterPlacement::GlobalWhere{}}, *plan.filter});
  }
  for (const NodeBinding& node : plan.nodes) {
    if (!node.filter || staged::filter_pushes_down(*node.filter, node.slot, VarKind::Node, ids)) continue;
    const std::string name = name_at(plan.node_names, node.slot);
    if (name.empty() || !is_pattern_alias(name)) {
      throw stage3_shape_error(
          "non-pushdown node filter on internal/anonymous alias (would require carrying __*__id into binds)");
    }
    analysis.deferred_filters.push_back({FilterPlacement{FilterPlacement::PerNodeFilter{{name}}}, *node.filter});
  }
  for (const EdgeBinding& edge : plan.edges) {
    if (!edge.filter || staged::filter_pushes_down(*edge.filter, edge.slot, VarKind::Edge, ids)) continue;
    const std::string name = name_at(plan.edge_names, edge.slot);
    // Anonymous relationships have id columns too; only the planner's own
    // names have none.
    if (name.empty() || !is_pattern_alias(name)) {
      throw stage3_shape_error("non-pushdown relationship filter on an internal alias");
    }
    analysis.deferred_filters.push_back({FilterPlacement{FilterPlacement::PerEdgeFilter{{name}}}, *edge.filter});
  }
}

}  // namespace block_analysis_detail

bool filter_pushes_down(const engine::ir::ResolvedWhereIR& filter, engine::ir::Slot slot, engine::ir::VarKind kind,
                        const BlockIds* ids) {
  using engine::ir::ResolvedWhereIR;
  using block_analysis_detail::pred_pushes_down;
  if (const auto* pred = filter.get_if<ResolvedWhereIR::Pred>()) return pred_pushes_down(pred->value, slot, kind, ids);
  const auto* all = filter.get_if<ResolvedWhereIR::And>();
  if (all == nullptr) return false;
  return std::all_of(all->value.begin(), all->value.end(), [&](const auto& child) {
    const auto* pred = child->template get_if<ResolvedWhereIR::Pred>();
    return pred != nullptr && pred_pushes_down(pred->value, slot, kind, ids);
  });
}

namespace block_analysis_detail {

// The bound rows the block holds by rowid: those read only by their fields
// that it opens itself or that the seed hands over by rowid.
void note_host_row_ids(Stage3Analysis& analysis, const std::optional<SeedTable>& seed) {
  for (const Stage3UnwindItem& item : analysis.unwind_items) {
    const std::string* table = host_source_of(analysis, item);
    if (table != nullptr && analysis.rows_read_by_field.contains(item.alias)) {
      analysis.host_row_ids.emplace(item.alias, *table);
    }
  }
  if (!seed) return;
  for (const auto& [alias, table] : seed->host_row_ids) {
    const auto kind = analysis.schema.kinds.find(alias);
    if (kind == analysis.schema.kinds.end() || kind->second != BindsKind::RowAlias) continue;
    analysis.seeded_host_rows.emplace(alias, table);
    if (analysis.rows_read_by_field.contains(alias)) analysis.host_row_ids.emplace(alias, table);
  }
}

}  // namespace block_analysis_detail

Stage3Analysis analyze_stage3_block(const Stage3Context& context, const engine::ir::HybridPlan& plan) {
  using namespace engine::ir;
  Stage3Analysis analysis;
  analysis.binds_table = context.inputs.binds_table;
  analysis.block_ids = context.block_ids;
  block_analysis_detail::build_schema(analysis, plan, context.inputs);
  analysis.row_sources.insert(plan.bind_sources.begin(), plan.bind_sources.end());
  for (const UnwindSource& unwind : plan.unwinds) {
    const std::string alias = unwind.column < plan.value_vars.size() ? plan.value_vars[unwind.column] : std::string();
    analysis.unwind_items.push_back(Stage3UnwindItem{unwind.source, alias});
  }
  block_analysis_detail::note_host_row_ids(analysis, context.inputs.seed);
  analysis.read_shape =
      ReadShape{plan.node_names, plan.edge_names, plan.nodes, plan.edges, plan.varlen_edges, plan.paths, {}, {}};
  for (const NodeBinding& node : plan.nodes) {
    std::optional<std::vector<std::int64_t>> ids;
    if (node.filter) add_node_id_constraint(*node.filter, node.slot, ids);
    if (plan.filter) add_node_id_constraint(*plan.filter, node.slot, ids);
    if (ids) analysis.read_shape->node_ids.emplace(node.slot, std::move(*ids));
    if (!plan.filter) continue;
    if (auto seed = where_seed_filter(*plan.filter, node.slot)) {
      analysis.read_shape->seed_filters.emplace(node.slot, std::move(*seed));
    }
  }
  block_analysis_detail::place_filters(analysis, plan, context.block_ids);
  analysis.path_ids = collect_path_ids(plan);
  analysis.carried_paths = carried_paths(plan);
  analysis.scalar_names = plan.value_vars;
  analysis.match_where_values = plan.value_vars;
  for (std::size_t i = plan.unwinds_before_where; i < plan.unwinds.size(); ++i) {
    std::erase(analysis.match_where_values, analysis.unwind_items[i].alias);
  }
  analysis.bind_vars = plan.bind_vars;
  analysis.optionals = plan.optionals;
  analysis.procedure_calls = plan.procedure_calls;
  analysis.writes = !plan.writes.empty();
  return analysis;
}

}  // namespace zarn::staged
