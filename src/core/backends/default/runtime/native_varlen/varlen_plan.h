#pragma once
// Read-only statements of one variable-length relationship between two nodes
// answered by walking the graph in memory: MATCH then RETURN, or MATCH, a
// plain WITH, then RETURN. The walk step fills a temporary table of the
// chosen mode; a final SELECT reads it with the RETURN's order and paging.
// Planning never fails: it gives the plan or declines.

#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/runtime/native_varlen/varlen_pattern.h"
#include "core/engine/op.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime::native_varlen {

// Result tables, one per mode, in the temp schema.
inline constexpr const char* kPathEndpointTable = "__zarn_native_varlen_path_endpoint";
inline constexpr const char* kPathCountTable = "__zarn_native_varlen_path_count";
inline constexpr const char* kProjectedRowsTable = "__zarn_native_varlen_projected_rows";
inline constexpr const char* kPathValuesTable = "__zarn_native_varlen_path_values";
inline constexpr const char* kValueRowsName = "__zarn_native_varlen_value_rows";

// BeginDeferred, the walk step, YieldSelect, Commit; none when declined.
std::optional<engine::StatementPlan> plan_native_varlen(const std::vector<ql::Clause>& clauses);

// The walk job and the final SELECT of a two-clause statement; none when
// declined (exposed for the planner's tests).
struct NativeVarlenSelect {
  NativeVarlenJob job;
  std::string sql;
  std::vector<std::uint8_t> column_flags;
};
std::optional<NativeVarlenSelect> plan_native_varlen_select(const std::vector<ql::Clause>& clauses);

}  // namespace zarn::runtime::native_varlen
