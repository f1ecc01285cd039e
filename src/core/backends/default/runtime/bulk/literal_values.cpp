/*
 * Folds constant expressions to literals and encodes them as stored cells. The two cell functions
 * share the folding and the codec_stores check and differ in what they accept: values to write may
 * be NULL or lists, values to look up may not. The check runs before literal_bind_value because
 * that function throws on a refused literal, whereas a shortcut has to decline quietly.
 */
#include "core/backends/default/runtime/bulk/literal_values.h"

#include <cmath>

#include "base/engine_error.h"
#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/constant_args.h"
#include "types/property_codec.h"

namespace zarn::runtime::bulk {

std::optional<ql::PrimV> literal_prim_of_expr(const ql::Expression& expression) {
  try {
    return engine::ir::fold_arith_or_const(expression);
  } catch (const EngineError&) {
    return std::nullopt;  // the ordinary route reports the overflow
  }
}

types::StoredCell literal_bind_value(const ql::PrimV& literal) {
  auto encoded = types::encode_property_value(engine::ir::prim_to_property_value(literal));
  if (!encoded) throw internal_error("literal property encoding should succeed");
  return std::move(*encoded);
}

namespace literal_values_detail {

// Only floating-point values can fail here, alone or in a list; one infinite or NaN element
// refuses the whole list.
bool codec_stores(const ql::PrimV& literal) {
  if (const auto* number = std::get_if<double>(&literal)) return std::isfinite(*number);
  if (const auto* numbers = std::get_if<std::vector<double>>(&literal)) {
    for (double element : *numbers) {
      if (!std::isfinite(element)) return false;
    }
  }
  return true;
}

}  // namespace literal_values_detail

std::optional<types::StoredCell> constant_property_cell(const ql::Expression& expression) {
  const std::optional<ql::PrimV> literal = literal_prim_of_expr(expression);
  if (!literal || !literal_values_detail::codec_stores(*literal)) return std::nullopt;
  return literal_bind_value(*literal);
}

std::optional<types::StoredCell> constant_lookup_cell(const ql::Expression& expression) {
  const std::optional<ql::PrimV> literal = literal_prim_of_expr(expression);
  // The comparison depends on the declaration order of PrimKind: every kind placed after StringV
  // is refused, so a scalar kind added there would not be usable for lookups.
  if (!literal || ql::prim_kind(*literal) > ql::PrimKind::StringV || ql::prim_kind(*literal) == ql::PrimKind::NullV)
    return std::nullopt;
  if (!literal_values_detail::codec_stores(*literal)) return std::nullopt;
  return literal_bind_value(*literal);
}

}  // namespace zarn::runtime::bulk
