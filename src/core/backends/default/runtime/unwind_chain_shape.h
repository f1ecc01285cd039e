#pragma once
// UNWIND over constant lists and ranges, one or more in a row, then WITHs,
// then RETURN: each list becomes a VALUES table numbered by position, the
// tables are crossed in clause order, and without ORDER BY the rows come out
// with the first UNWIND outermost, each list in its own order. Each WITH is
// a table over the crossed rows or the WITH before.

#include <cstddef>
#include <optional>
#include <vector>

#include "core/backends/default/store.h"
#include "core/engine/op.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime {

// Values a range may expand to in the statement text; a longer range is
// left to the staged script, which counts in SQL.
inline constexpr std::size_t kMaxUnwindRangeValues = 10000;

// The plan, or none when the clauses are not Unwind..., With..., Return with
// constant sources, distinct variable names and items written over them.
std::optional<engine::StatementPlan> plan_unwind_chain(const backend::Store& db,
                                                       const std::vector<ql::Clause>& clauses);

}  // namespace zarn::runtime
