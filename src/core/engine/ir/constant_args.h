#pragma once
// Constant arguments of clauses and procedures: literals turned into stored
// values, and the integer and number checks that arguments must pass.

#include <cstdint>
#include <optional>
#include <string_view>

#include "ql/ast/syntax_tree.h"
#include "types/property_value.h"

namespace zarn::engine::ir {

// The stored form of a literal: typed lists keep their element type (an
// empty integer list stays an Int64-typed list).
types::PropertyValue prim_to_property_value(const ql::PrimV& literal);

// An integer literal, or constant arithmetic that folds to an integer.
// Anything else throws EngineError InvalidQuery "range() in UNWIND expects
// integer arguments".
std::int64_t range_bound_constant(const ql::Expression& expression);

// An integer literal of 0 or more. Anything else (a negative or float
// literal, a parameter, 2 + 3) throws EngineError InvalidQuery
// "<procedure> <argument> must be a non-negative integer literal".
std::int64_t require_nonneg_int_literal(const ql::Expression& expression, std::string_view argument,
                                        std::string_view procedure);

// The folded number as a double; nothing for any other folded value or
// none.
std::optional<double> fold_to_f64(const ql::Expression& expression);

}  // namespace zarn::engine::ir
