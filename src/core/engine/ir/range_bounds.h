#pragma once
// The hop bounds of a variable-length relationship (*2..5) and the union of
// two name sets.

#include <cstdint>
#include <optional>

#include "core/engine/ir/var_classification.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

// Absent gives nothing (the caller's default: 1 below, unbounded above). An
// integer literal, or constant arithmetic that folds to one, gives its
// value. Any other bound (a parameter such as *1..$max, a variable, a float)
// is refused rather than ignored, since dropping it would widen the match:
// EngineError InvalidQuery "Range bound must be an integer literal; got {}"
// with the bound's debug text; a negative count likewise with "Range bound
// must not be negative; got {}".
std::optional<std::int64_t> range_bound_int(const std::optional<Box<ql::Expression>>& bound);

// A new set holding the names of both.
NameSet union_name_sets(const NameSet& a, const NameSet& b);

}  // namespace zarn::engine::ir
