#pragma once
// The WHERE clause of the general read SELECT: the MATCH's filter and the
// node and relationship filters that no candidate table applies, over the
// rows the SELECT joins. Variables are resolved slots: a node is
// "<t>.node_id" (t from the statement's alias allocator), a relationship the
// row e<v> with its type row e<v>t, a property the value of its
// global-filter join (global_filter_joins.h).

#include <map>
#include <set>
#include <span>
#include <string>

#include "core/backends/default/sql/node_aliases.h"
#include "core/backends/default/sql/path_json.h"
#include "core/backends/default/sql/read/read_catalog.h"
#include "core/engine/ir/ir_filter.h"

namespace zarn::sql::read {

struct GlobalFilterContext {
  std::set<Slot> node_ids;
  std::set<Slot> edge_ids;
  std::map<std::string, std::string> joins;  // join key -> the SQL of the value
  std::span<const PathBinding> path_bindings;
  std::span<const VarLenSegment> varlens;
  NodeAliasAllocator* aliases = nullptr;
  // When set, the id column of each node (a cartesian read's component
  // columns) instead of "<t>.node_id".
  const std::map<Slot, std::string>* node_id_columns = nullptr;
  // Dictionary ids of pattern predicates: cached ids where the catalog has them.
  const ReadCatalog* catalog = nullptr;
};

// A value expression: booleans it makes are stored X'01' / X'00'. Variables
// as values, runtime references and list comprehensions are internal errors
// (the runtime keeps such filters off this path). A pattern that cannot be
// compiled (a variable-length relationship with a variable, say) is an
// InvalidQuery EngineError naming it.
std::string global_ir_expr_sql(const engine::ir::ResolvedIRExpr& expr, GlobalFilterContext& context);

// One operand of a predicate; a label test is SQL truth, not a stored boolean.
std::string global_access_expr(const engine::ir::ResolvedPredAccess& access, GlobalFilterContext& context);

// The filter as an SQL condition (truth 1, 0 or NULL); empty when it has no
// condition at all.
std::string global_pred_sql(const engine::ir::ResolvedWhereIR& filter, GlobalFilterContext& context);

}  // namespace zarn::sql::read
