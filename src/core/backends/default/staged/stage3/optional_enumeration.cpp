#include "core/backends/default/staged/stage3/optional_enumeration.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/engine_error.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/rowless_filter.h"
#include "core/backends/default/sql/row_condition.h"
#include "core/backends/default/staged/stage3/binds_table_sql.h"
#include "core/backends/default/staged/stage3/deferred_filters.h"
#include "core/backends/default/staged/stage3/filter_helpers.h"
#include "core/backends/default/staged/stage3/first_row_gate.h"
#include "core/backends/default/staged/stage3/pattern_joins.h"
#include "core/backends/default/staged/stage3/stage3_names.h"

namespace zarn::staged {

namespace optional_enumeration_detail {

using engine::ir::OptionalMatchPlan;
using engine::ir::Slot;

constexpr std::string_view kRowKey = "__rn";
constexpr std::string_view kKeptColumn = "__kept";

const OptionalMatchPlan& group_of(const Stage3Analysis& analysis, const OptionalStep& step) {
  if (step.group >= analysis.optionals.size()) throw internal_error("OPTIONAL MATCH group out of bounds");
  return analysis.optionals[step.group];
}

const ReadShape& shape_of(const Stage3Analysis& analysis) {
  if (!analysis.read_shape) throw internal_error("missing Stage3 read shape for OPTIONAL MATCH");
  return *analysis.read_shape;
}

bool schema_has_column(const BindsSchema& schema, const std::string& name) {
  return std::any_of(schema.columns.begin(), schema.columns.end(),
                     [&name](const BindsColumn& column) { return column.name == name; });
}

std::string slot_name(const std::vector<std::string>& names, Slot slot, std::string_view what) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= names.size() || names[static_cast<std::size_t>(slot)].empty()) {
    throw stage3_shape_error(std::string("optional ") + std::string(what) + " var out of bounds");
  }
  return names[static_cast<std::size_t>(slot)];
}

bool contains_slot(const std::vector<Slot>& slots, Slot slot) {
  return std::binary_search(slots.begin(), slots.end(), slot);
}

// The group's pattern in the read shape's names.
ReadShape group_shape(const ReadShape& block, const OptionalMatchPlan& group) {
  return ReadShape{block.node_names, block.edge_names, group.nodes, group.edges, group.varlen_edges, group.paths,
                   {},
                   {}};
}

// The id columns of the group's elements the block's rows hold as values:
// a node an UNWIND of the block binds (a node unwound from a list) or one a
// WITH handed on as a value. The rows hold them before the group matches,
// and they stay bound whether it matches or not.
std::set<std::string> unwound_columns(const Stage3Analysis& analysis, const ReadShape& shape,
                                      const OptionalMatchPlan& group) {
  std::set<std::string> columns;
  const auto note = [&](const std::string& name) {
    const bool unwound = std::any_of(analysis.unwind_items.begin(), analysis.unwind_items.end(),
                                     [&name](const Stage3UnwindItem& item) { return item.alias == name; });
    const bool carried = std::find(analysis.scalar_names.begin(), analysis.scalar_names.end(), name) !=
                         analysis.scalar_names.end();
    if ((unwound || carried) && schema_has_column(analysis.schema, name + "__id")) columns.insert(name + "__id");
  };
  for (const engine::ir::NodeBinding& node : group.nodes) {
    if (!contains_slot(group.correlated_nodes, node.slot)) note(slot_name(shape.node_names, node.slot, "node"));
  }
  for (const engine::ir::EdgeBinding& edge : group.edges) {
    if (!contains_slot(group.correlated_edges, edge.slot)) note(slot_name(shape.edge_names, edge.slot, "edge"));
  }
  return columns;
}

// The variables the rows bind: their id columns as the binds row (alias s)
// holds them.
std::map<std::string, std::string> correlated_columns(const Stage3Analysis& analysis, const ReadShape& shape,
                                                      const OptionalMatchPlan& group) {
  std::map<std::string, std::string> seeded;
  const auto note = [&](const std::string& name) {
    const std::string column = name + "__id";
    if (schema_has_column(analysis.schema, column)) seeded.emplace(column, "s." + sql::requote_ident(column));
  };
  for (const Slot slot : group.correlated_nodes) note(slot_name(shape.node_names, slot, "node"));
  for (const Slot slot : group.correlated_edges) note(slot_name(shape.edge_names, slot, "edge"));
  for (const std::string& column : unwound_columns(analysis, shape, group)) {
    seeded.emplace(column, "s." + sql::requote_ident(column));
  }
  return seeded;
}


// The conditions the joins do not apply: the group's WHERE, then the
// filters of its elements that cannot run while the element is bound.
// Conjuncts that may fail or compute a value from no row are tested on each
// whole candidate match, after the joins and the other conjuncts: in the
// WHERE, SQLite would test them before the first match or on a partial one
// (as soon as the tables they read are joined), and a failing value would
// fail the statement where no match reaches it. Those of them that come
// first and have one value for every match (toBoolean('false')) are tested
// once, on the first candidate match (first_row_gate.h).
struct GroupConditions {
  std::vector<std::string> in_joins;
  std::vector<std::string> on_first_match;
  std::vector<std::string> per_match;
};

GroupConditions group_filter_conditions(const Stage3Context& context, const Stage3Analysis& analysis,
                                        const ReadShape& shape, const OptionalMatchPlan& group,
                                        const ColumnSqlMap& columns) {
  // The group comes after every UNWIND of the block.
  const BindsRowScope scope{context,          analysis.scalar_names, shape.node_names, shape.edge_names, columns,
                            &analysis.scalar_names};
  GroupConditions conditions;
  const auto add_conjunct = [&](const engine::ir::ResolvedWhereIR& conjunct) {
    const bool per_match = sql::read::filter_waits_for_whole_row(conjunct) || sql::read::filter_may_fail(conjunct);
    const bool on_first_match = per_match && conditions.per_match.empty() && sql::read::filter_has_one_value(conjunct);
    (on_first_match ? conditions.on_first_match : per_match ? conditions.per_match : conditions.in_joins)
        .push_back("(" + deferred_where_filter_sql(scope, conjunct) + ")");
  };
  const auto add = [&](const engine::ir::ResolvedWhereIR& filter) {
    const auto* all = filter.get_if<engine::ir::ResolvedWhereIR::And>();
    if (all == nullptr) return add_conjunct(filter);
    for (const auto& conjunct : all->value) add_conjunct(*conjunct);
  };
  if (group.filter) add(*group.filter);
  for (const engine::ir::NodeBinding& node : group.nodes) {
    if (node.filter && !filter_pushes_down(*node.filter, node.slot, engine::ir::VarKind::Node, context.block_ids)) {
      add(*node.filter);
    }
  }
  for (const engine::ir::EdgeBinding& edge : group.edges) {
    if (edge.filter && !filter_pushes_down(*edge.filter, edge.slot, engine::ir::VarKind::Edge, context.block_ids)) {
      add(*edge.filter);
    }
  }
  return conditions;
}

}  // namespace optional_enumeration_detail

std::vector<std::string> optional_group_columns(const Stage3Analysis& analysis,
                                                const engine::ir::OptionalMatchPlan& group) {
  using namespace optional_enumeration_detail;
  const ReadShape& shape = shape_of(analysis);
  const std::set<std::string> unwound = unwound_columns(analysis, shape, group);
  std::set<std::string> own;
  for (const engine::ir::NodeBinding& node : group.nodes) {
    if (contains_slot(group.correlated_nodes, node.slot)) continue;
    const std::string column = slot_name(shape.node_names, node.slot, "node") + "__id";
    if (unwound.contains(column)) continue;
    own.insert(column);
    for (const auto& [slot, name] : analysis.bind_vars) {
      if (slot == node.slot) own.insert(name + "__id");
    }
  }
  for (const engine::ir::EdgeBinding& edge : group.edges) {
    const std::string column = slot_name(shape.edge_names, edge.slot, "edge") + "__id";
    if (!contains_slot(group.correlated_edges, edge.slot) && !unwound.contains(column)) own.insert(column);
  }
  for (const engine::ir::VarLenEdgeBinding& edge : group.varlen_edges) {
    own.insert(varlen_epath_column(static_cast<std::int64_t>(edge.index)));
  }
  std::vector<std::string> columns;
  for (const BindsColumn& column : analysis.schema.columns) {
    if (own.contains(column.name)) columns.push_back(column.name);
  }
  return columns;
}

std::string optional_enum_table_sql(const Stage3Context& context, const Stage3Analysis& analysis,
                                    const OptionalStep& step) {
  using namespace optional_enumeration_detail;
  if (context.block_ids == nullptr) throw internal_error("missing block dictionary ids");
  const OptionalMatchPlan& group = group_of(analysis, step);
  if (group.nodes.empty()) throw stage3_shape_error("optional has no node vars");
  const ReadShape shape = group_shape(shape_of(analysis), group);

  // One part holding every element: the joins start from the bound
  // elements and cross in the group's unbound ones.
  PatternPart part;
  for (const engine::ir::NodeBinding& node : group.nodes) part.nodes.push_back(node.slot);
  for (std::size_t k = 0; k < group.edges.size(); ++k) part.edges.push_back(k);
  for (std::size_t k = 0; k < group.varlen_edges.size(); ++k) part.varlens.push_back(k);
  // A group that shares no variable with the rows matches the same way for
  // each of them: the rows join last, so that the group's joins and the
  // filters that do not read the rows run once per match rather than once
  // per row and match; rows that are none skip the group's matching.
  const std::map<std::string, std::string> correlated = correlated_columns(analysis, shape, group);
  const bool rows_join_last = correlated.empty();
  PatternJoin join = build_pattern_join(*context.block_ids, shape, part, correlated,
                                        rows_join_last ? std::nullopt : std::optional<std::string>(step.table));
  if (rows_join_last) {
    const std::string binds = sql::requote_ident(step.table);
    join.from = from_behind_rows_present({binds}, join.from) + "CROSS JOIN " + binds + " s\n";
  }
  bind_var_aliases(shape, analysis.bind_vars, join.bound);

  ColumnSqlMap columns;
  for (const BindsColumn& column : analysis.schema.columns) {
    columns.emplace(column.name, "s." + sql::requote_ident(column.name));
  }
  // The rows' own variable-length relationships and paths (their tables
  // filled before the groups when a group's filter reads them) and the
  // paths an earlier block handed over, then the group's (its WHERE may
  // read its own path).
  const ReadShape& block = shape_of(analysis);
  add_varlen_list_columns(columns, block.varlen_edges);
  add_path_length_columns(columns, block);
  if (optional_filters_read_path_elements(analysis)) {
    add_path_element_columns(columns, block, "s." + sql::requote_ident(kRowKey));
  }
  add_carried_path_columns(columns, analysis.carried_paths);
  for (const auto& [name, value] : join.bound) columns.insert_or_assign(name, value);
  add_varlen_list_columns(columns, group.varlen_edges);
  add_path_length_columns(columns, shape);
  add_fixed_path_columns(columns, shape);
  GroupConditions conditions = group_filter_conditions(context, analysis, shape, group, columns);
  for (std::string& condition : conditions.in_joins) join.conditions.push_back(std::move(condition));

  const std::string rn = sql::requote_ident(kRowKey);
  if (!conditions.on_first_match.empty()) {
    join.from = from_behind_first_row_gate(join.from, where_clause_sql(join.conditions),
                                           sql::chained_conditions_sql(conditions.on_first_match), "s." + rn);
  }
  std::vector<std::string> items{"s." + rn + " AS " + rn};
  for (const std::string& column : optional_group_columns(analysis, group)) {
    const auto bound = join.bound.find(column);
    if (bound == join.bound.end()) throw internal_error("OPTIONAL MATCH column '" + column + "' is not bound");
    items.push_back(bound->second + " AS " + sql::requote_ident(column));
  }
  // SQLite computes a selected value only for a row the joins and the WHERE
  // keep; tied to the row, the value is not computed once up front.
  const std::string kept = sql::requote_ident(kKeptColumn);
  if (!conditions.per_match.empty()) {
    items.push_back(sql::row_condition_sql(sql::chained_conditions_sql(conditions.per_match), "s." + rn) + " AS " + kept);
  }
  std::string select = "SELECT\n  ";
  for (std::size_t i = 0; i < items.size(); ++i) select += (i > 0 ? ",\n  " : "") + items[i];
  const std::string table = sql::requote_ident(step.enum_table);
  std::string sql = "\n-- OPTIONAL MATCH enumeration: one row per binds row and match.\nDROP TABLE IF EXISTS " +
                    table + ";\nCREATE TEMP TABLE " + table + " AS\n" + with_clause_sql(join.ctes) + select + "\n" +
                    join.from + where_clause_sql(join.conditions) + ";\n";
  if (!conditions.per_match.empty()) sql += "DELETE FROM " + table + " WHERE NOT coalesce(" + kept + ", 0);\n";
  return sql;
}

void push_optional_expand_steps(const Stage3Context& context, const Stage3Analysis& analysis,
                                const OptionalStep& step, std::vector<engine::Op>& steps) {
  using namespace optional_enumeration_detail;
  std::string enumeration = optional_enum_table_sql(context, analysis, step);
  if (reads_rel_type_names(enumeration)) push_rel_type_names_steps(steps);
  steps.push_back(engine::op::Exec{std::move(enumeration)});

  const std::string rn = sql::requote_ident(kRowKey);
  const std::string enum_table = sql::requote_ident(step.enum_table);
  const std::string bare = sql::unquote_ident(step.table);
  const std::string next_bare = bare + "__next";
  steps.push_back(engine::op::Exec{"CREATE INDEX IF NOT EXISTS " + sql::requote_ident(step.enum_table + "_corr") +
                                   " ON " + enum_table + "(" + rn + ");"});
  steps.push_back(engine::op::Exec{create_binds_table_sql(next_bare, analysis.schema)});

  const std::vector<std::string> own = optional_group_columns(analysis, group_of(analysis, step));
  std::vector<std::string> values;
  for (const BindsColumn& column : analysis.schema.columns) {
    const bool from_match = std::find(own.begin(), own.end(), column.name) != own.end();
    const std::string quoted = sql::requote_ident(column.name);
    values.push_back((from_match ? "o." : "b.") + quoted + " AS " + quoted);
  }
  const std::string binds = sql::requote_ident(bare);
  const std::string next = sql::requote_ident(next_bare);
  steps.push_back(engine::op::Exec{
      "\n-- OPTIONAL MATCH expand: each row once per match, or once with NULLs.\nINSERT INTO " + next + "(" +
      binds_insert_columns_sql(analysis.schema) + ")\nSELECT\n  ROW_NUMBER() OVER (ORDER BY b." + rn +
      ", IFNULL(o.rowid, 0)) AS " + rn + select_items_tail(values) + "\nFROM " + binds + " b\nLEFT JOIN " +
      enum_table + " o ON o." + rn + " = b." + rn + "\n;\nDROP TABLE " + binds + ";\nALTER TABLE " + next +
      " RENAME TO " + binds + ";\n"});
}

}  // namespace zarn::staged
