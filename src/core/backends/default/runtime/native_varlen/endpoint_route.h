#pragma once
// RETURN DISTINCT of one endpoint value of a variable-length walk:
// `MATCH (a {k: 1})-[:T*1..3]->(b) RETURN DISTINCT b.name`. The walk step
// refills a temporary table with the distinct reached node ids (ascending);
// the SELECT reads the ids or the property of each.

#include <optional>
#include <vector>

#include "core/backends/default/runtime/native_varlen/varlen_pattern.h"
#include "core/engine/op.h"
#include "ql/ast/syntax_tree.h"

struct sqlite3;

namespace zarn::runtime::native_varlen {

inline constexpr const char* kEndpointTable = "__zarn_native_varlen_endpoint";

// BeginDeferred, the walk step, YieldSelect, Commit; none for other shapes.
std::optional<engine::StatementPlan> plan_native_varlen_distinct_endpoint(const std::vector<ql::Clause>& clauses);

// The walk step: the table holds every node some path reaches.
void varlen_endpoint_op(const NativeVarlenPattern& pattern, sqlite3* db);

}  // namespace zarn::runtime::native_varlen
