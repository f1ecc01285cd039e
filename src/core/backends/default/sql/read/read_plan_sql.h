#pragma once
// The SQL of a read-only query on the fast path: one MATCH with its RETURN,
// compiled into one statement (a WITH list of candidate and property tables,
// then one SELECT with the projection, grouping, ordering and paging).

#include <optional>
#include <string>

#include "core/backends/default/sql/read/read_catalog.h"
#include "core/engine/ir/read_plan.h"

namespace zarn::sql::read {

// Why the plan cannot be compiled here yet (a named variable-length
// relationship next to another one, a hop filter that does not run per
// relationship, filters the read SQL cannot write, a filter after WITH), so
// the caller can take another route; nothing when it can.
std::optional<std::string> read_plan_unsupported_reason(const engine::ir::ReadPlan& plan);

// The statement text: the first read strategy that takes the plan
// (varlen_strategies.h), else the general SELECT. Catalog ids (label groups,
// relationship types, keys) are read now, so call it when the statement's
// turn comes. A plan refused by
// read_plan_unsupported_reason is an internal error; so is every other
// refusal of the expression emitters.
std::string emit_read_plan(const ReadCatalog& catalog, const engine::ir::ReadPlan& plan);

}  // namespace zarn::sql::read
