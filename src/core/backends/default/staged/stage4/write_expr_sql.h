#pragma once
// A value that a write stores, as one SQL expression evaluated per binds row
// inside the set-based write statements. Its result is a stored-value cell:
// NULL, a number, text, or a tagged blob (booleans X'01'/X'00', lists and
// maps built at run time as JSON-backed values, converted to their
// canonical stored form where properties are written).
//
// Two lowerings share one body: binds-only reads the binds row (alias b)
// and the properties of entities row values hold, and refuses graph values;
// row-aware reads the binds row under the caller's alias and graph values
// too: ids from the binds id columns, relationship ends through subqueries
// on edge, and properties through LEFT JOIN lines that a RowJoins collects
// for the caller to place after its FROM.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "core/backends/default/staged/path_values.h"
#include "core/backends/default/staged/row_fields_after_writes.h"
#include "core/backends/default/staged/stage4/stage4_ops.h"
#include "core/engine/ir/ir_expr.h"

namespace zarn::staged::stage4 {

// The block's variable names by slot (engine::ir::HybridPlan), and, when
// its writes may change the nodes and relationships row values hold, the
// snapshot that reads their properties from the graph.
struct WriteNames {
  const std::vector<std::string>& nodes;
  const std::vector<std::string>& edges;
  const std::vector<std::string>& values;
  const BlockIds* row_entity_fields = nullptr;
  // Row alias -> bound host source (HybridPlan::bind_sources), with
  // `row_entity_fields`: those rows hold no nodes or relationships.
  const std::unordered_map<std::string, std::string>* bound_rows = nullptr;

  static WriteNames of(const engine::ir::HybridPlan& plan, const BlockIds* block_ids) {
    return WriteNames{plan.node_names, plan.edge_names, plan.value_vars,
                      writes_row_entity_properties(plan) ? block_ids : nullptr, &plan.bind_sources};
  }
};

// The property joins of one statement: one LEFT JOIN per distinct
// (variable slot, relationship flag, key id), aliased __p0, __p1, ...
struct RowJoins {
  std::vector<std::string> lines;
  std::map<std::tuple<engine::ir::Slot, bool, std::int64_t>, std::string> aliases;
  std::uint64_t next = 0;

  // Nothing without lines; else a line break and the lines, one per line.
  std::string sql() const;
};

// Throws EngineError: the shape errors of the forms writes cannot store
// (graph values in binds-only lowering, runtime references, list
// comprehensions, pattern counts, some graph selectors), Internal for a
// missing binds column, dictionary id or variable slot.
std::string binds_write_expr_sql(const WriteNames& names, const BindsSchema& schema,
                                 const engine::ir::ResolvedIRExpr& expr);
std::string row_write_expr_sql(const Stage4Context& context, const WriteNames& names, const BindsSchema& schema,
                               std::string_view alias, RowJoins& joins, const engine::ir::ResolvedIRExpr& expr);

// Whether the expression reads a graph value anywhere, so that only the
// row-aware lowering can write it.
bool needs_row_aware_lowering(const engine::ir::ResolvedIRExpr& expr);

// An empty table with the binds table's columns, every one declared BLOB
// after "__rn" INTEGER PRIMARY KEY; dropped first when it exists.
std::string binds_like_table_ddl(std::string_view name, const BindsSchema& schema);

// The schema's columns (without "__rn"), quoted, each after `prefix`, joined
// with ", ".
std::string quoted_binds_columns(const BindsSchema& schema, std::string_view prefix);

}  // namespace zarn::staged::stage4
