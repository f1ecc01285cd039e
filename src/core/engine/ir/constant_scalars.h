#pragma once
// The value a scalar expression gives on every row, when it is computed
// without failing and its value is certain: a null, boolean, number or string
// literal; constant arithmetic; size() of a string literal or of a list
// literal none of whose elements may fail; head() or last() of a literal list
// of such constants, or the list indexed by a constant integer or null; a
// comparison (= <> < <= > >=) or null test of such constants, and NOT of one.
//
// Comparisons give what the routes give: numbers compare across integer and
// float, strings by code point, false before true; = of values of different
// kinds is false and <> true, an ordering of them null; null beside anything
// gives null. No value where in doubt: a NaN, an integer beside a float
// beyond the range a double holds exactly, a list, NOT of a non-boolean.

#include <cstddef>
#include <optional>

#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

// The value of `e` as above (NullV, bool, integer, float or string), or
// nothing. `depth` counts the levels already descended.
std::optional<ql::PrimV> constant_scalar(const ql::Expression& e, std::size_t depth = 0);

}  // namespace zarn::engine::ir
