#pragma once
// The full EXISTS { ... } tests a block runs as subqueries of their own over
// its binds table: top-level WHERE conjuncts and direct NOT EXISTS
// conjuncts. A body of one MATCH pattern stays in the filter, where Stage 3
// decides it per row.

#include <optional>
#include <vector>

#include "core/engine/ir/ir_filter.h"

namespace zarn::runtime {

struct ExistsConjunct {
  engine::ir::ResolvedIRExistsSubquery subquery;
  bool negated = false;
};

struct ExistsSplit {
  std::vector<ExistsConjunct> conjuncts;  // in written order
  std::optional<engine::ir::ResolvedWhereIR> remaining;
};

// Takes the full existential conjuncts out of `filter`. Throws EngineError
// InvalidQuery "full existential subqueries under OR are not supported yet"
// and "full existential subqueries are only supported as top-level WHERE
// conjuncts or direct NOT EXISTS conjuncts" for one standing elsewhere.
ExistsSplit extract_exists_conjuncts(std::optional<engine::ir::ResolvedWhereIR> filter);

// Whether the filter holds a full existential subquery anywhere.
bool holds_full_exists(const std::optional<engine::ir::ResolvedWhereIR>& filter);

}  // namespace zarn::runtime
