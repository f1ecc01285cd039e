#pragma once
// Fields of row variables (UNWIND elements, BIND rows, map values carried by
// WITH). The IR names the whole row with a RowField whose field is "",
// "__self" or "__value"; a user's key spelled like one of those must still
// read that key, so it is read out of the whole row instead.

#include <string>
#include <string_view>
#include <utility>

#include "core/engine/ir/ir_filter.h"

namespace zarn::engine::ir {

inline constexpr std::string_view kWholeRowField = "__value";

// Whether a RowField with this field stands for the whole row.
inline bool is_whole_row_field(std::string_view field) {
  return field.empty() || field == "__self" || field == kWholeRowField;
}

// The key `key` of the row variable `alias`.
template <class V>
IRExprT<V> row_field_expr(std::string alias, std::string key) {
  using Expr = IRExprT<V>;
  if (!is_whole_row_field(key)) return typename Expr::RowField{std::move(alias), std::move(key)};
  Expr whole = typename Expr::RowField{std::move(alias), std::string(kWholeRowField)};
  return typename Expr::DynamicPropertyAccess{Box<Expr>(std::move(whole)), std::move(key)};
}

// The same as a predicate operand.
template <class V>
PredAccessT<V> row_field_operand(std::string alias, std::string key) {
  if (!is_whole_row_field(key)) return typename PredAccessT<V>::RowField{std::move(alias), std::move(key)};
  return typename PredAccessT<V>::Expr{Box<IRExprT<V>>(row_field_expr<V>(std::move(alias), std::move(key)))};
}

}  // namespace zarn::engine::ir
