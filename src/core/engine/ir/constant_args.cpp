/*
 * Turns literals into stored property values and reads constant numbers out of argument
 * expressions. The number readers differ in how far they look and how they refuse: one accepts a
 * bare literal only, the others also take what fold_arith can compute, and a misfit ends in an
 * invalid-query error or, for fold_to_f64, in an empty optional.
 */
#include "core/engine/ir/constant_args.h"

#include <string>

#include "base/engine_error.h"
#include "core/engine/ir/arith_folding.h"
#include "types/overload.h"

namespace zarn::engine::ir {

namespace {

template <class Typed, class Element>
types::PropertyValue typed_list(const std::vector<Element>& elements) {
  Typed items;
  items.reserve(elements.size());
  // The cast yields a plain Element even where a standard library's vector<bool> hands out a
  // proxy.
  for (const auto& element : elements) items.emplace_back(static_cast<Element>(element));
  return types::make_list(types::ListValue{std::move(items)});
}

const std::int64_t* literal_int(const ql::Expression& expression) {
  const auto* literal = std::get_if<ql::PrimV>(&expression.node);
  return literal != nullptr ? std::get_if<std::int64_t>(literal) : nullptr;
}

}  // namespace

types::PropertyValue prim_to_property_value(const ql::PrimV& literal) {
  using types::ListValue;
  // The exact-type lambdas win over the generic one, which is left with the scalars; a kind added
  // to PrimV without its own lambda would land there too.
  return std::visit(
      types::Overload{
          [](ql::NullV) { return types::PropertyValue(); },
          [](const std::vector<bool>& v) { return typed_list<ListValue::Bools>(v); },
          [](const std::vector<std::int64_t>& v) { return typed_list<ListValue::Ints>(v); },
          [](const std::vector<double>& v) { return typed_list<ListValue::Floats>(v); },
          [](const std::vector<std::string>& v) { return typed_list<ListValue::Strings>(v); },
          [](const auto& scalar) { return types::PropertyValue(scalar); },
      },
      literal);
}

std::int64_t range_bound_constant(const ql::Expression& expression) {
  if (const std::int64_t* value = literal_int(expression)) return *value;
  if (auto folded = fold_arith(expression)) {
    // A folded float is refused even when it is whole, so 4.0 throws.
    if (const auto* value = std::get_if<std::int64_t>(&*folded)) return *value;
  }
  throw invalid_query("range() in UNWIND expects integer arguments");
}

std::int64_t require_nonneg_int_literal(const ql::Expression& expression, std::string_view argument,
                                        std::string_view procedure) {
  if (const std::int64_t* value = literal_int(expression); value != nullptr && *value >= 0) {
    return *value;
  }
  throw invalid_query(std::string(procedure) + " " + std::string(argument) +
                      " must be a non-negative integer literal");
}

std::optional<double> fold_to_f64(const ql::Expression& expression) {
  const auto folded = fold_arith(expression);
  if (!folded) return std::nullopt;
  // Integers beyond 2^53 may be rounded here: 9007199254740993 becomes 9007199254740992.
  if (const auto* value = std::get_if<std::int64_t>(&*folded)) return static_cast<double>(*value);
  if (const auto* value = std::get_if<double>(&*folded)) return *value;
  return std::nullopt;
}

}  // namespace zarn::engine::ir
