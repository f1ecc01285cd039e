#pragma once
// The bulk write executor: row-driven writes of a fixed shape planned as a
// few set-based SQL scripts over the whole row set instead of the staged
// read-write script. Shapes are tried in a fixed order; the first that
// plans (or fails) ends the search, and when every shape declines the
// statement is planned the ordinary way. A shape declines whenever it does
// not understand every part of the statement, so the result never depends on
// the route.
//
// Plans embed dictionary ids and label groups read while planning: build
// them when the statement's turn comes and never reuse them.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/backends/default/runtime/bulk/bulk_row_source.h"
#include "core/backends/default/store.h"
#include "core/engine/op.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime::bulk {

// The oldest stored schema the bulk scripts can write.
inline constexpr std::int32_t kBulkMinSchemaVersion = 5;

// The plan, or none when no shape takes the statement. `parameter_rows` are
// the unbound rows of the statement's first UNWIND, if any. Throws the
// dictionary's EngineErrors (dictionary rows ensured before the failure
// stay).
std::optional<engine::StatementPlan> execute_bulk_writes(const backend::Store& db,
                                                         const std::vector<ql::Clause>& clauses,
                                                         const ParameterRows* parameter_rows);

}  // namespace zarn::runtime::bulk
