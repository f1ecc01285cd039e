#pragma once
// SQL of the scalar expressions of a RETURN or WITH over the block's binds
// table (alias b), evaluated once per binds row: graph variables read their
// ids from "<var>__id", UNWIND values from "<alias>__value", and node and
// relationship values are built from those ids.

#include <map>
#include <string>
#include <string_view>

#include "core/backends/default/sql/read/lookup_joins.h"
#include "core/backends/default/staged/binds_schema.h"
#include "core/engine/ir/hybrid_plan.h"

namespace zarn::staged {

// What the projection reads: the block's dictionary ids (may be null), its
// binds table and the block plan.
struct ProjectionScope {
  const BlockIds* block_ids = nullptr;
  const StageOutput* binds = nullptr;
  const engine::ir::HybridPlan* plan = nullptr;
  // The table of the relationships the statement deleted so far, if any.
  const std::string* deleted_edge_types = nullptr;
  // The LEFT JOINs of the SELECT being written, which reads the binds table
  // as b: property and type reads become its joined columns. Null: each
  // read is a subquery per row.
  sql::read::LookupJoins* joins = nullptr;
  // The key of the row a path is read for: the binds row, or over grouped
  // rows the group's first binds row.
  std::string_view row_key = "b.\"__rn\"";
};

// v.key of a graph variable: a joined column when the scope has lookup
// joins and the block knows the key's id, else a subquery per row.
std::string graph_property_sql(const ProjectionScope& scope, const std::string& var, const std::string& key,
                               bool relationship);
// type(r), likewise joined unless the statement deleted relationships (their
// types are kept by name, which the joins do not read).
std::string graph_edge_type_sql(const ProjectionScope& scope, const std::string& var);

// `overrides` maps a variable to SQL that stands for it (the projected
// aliases, for a filter after the projection). Throws EngineError:
// InvalidQuery "unsupported Stage5 shape: ..." for forms not served here.
std::string projection_scalar_sql(const ProjectionScope& scope, const engine::ir::IRExpr& expr,
                                  const std::map<std::string, std::string>* overrides = nullptr);

// Whether the name is a node (relationship) variable of the plan.
bool is_node_var(const engine::ir::HybridPlan& plan, const std::string& name);
bool is_edge_var(const engine::ir::HybridPlan& plan, const std::string& name);
// Whether the name is a value the block binds (an UNWIND alias, a value a
// WITH carried), not a node or relationship.
bool is_bound_scalar(const engine::ir::HybridPlan& plan, const std::string& name);

// The pattern with each element named like a value of the block (an UNWIND
// or WITH value holding a node or relationship), or like a key of
// `projected` (the values a projection computes, which the WHERE after it
// reads), correlated with that value, not matched as a new variable.
engine::ir::IRExistsPattern correlate_pattern_values(const engine::ir::HybridPlan& plan,
                                                     engine::ir::IRExistsPattern pattern,
                                                     const std::map<std::string, std::string>* projected = nullptr);

}  // namespace zarn::staged
