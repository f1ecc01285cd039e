/*
 * Turns a hop bound into a count by folding constant arithmetic, and joins two name sets.
 */
#include "core/engine/ir/range_bounds.h"

#include "base/engine_error.h"
#include "core/engine/ir/arith_folding.h"
#include "ql/ast/cypher_text.h"

namespace zarn::engine::ir {

std::optional<std::int64_t> range_bound_int(const std::optional<Box<ql::Expression>>& bound) {
  if (!bound) return std::nullopt;
  const auto folded = fold_arith(**bound);
  // Null covers both a bound that does not fold and one that folds to another type, such as a
  // float, so both get the same error.
  const auto* value = folded ? std::get_if<std::int64_t>(&*folded) : nullptr;
  if (value == nullptr) {
    throw invalid_query("Range bound must be an integer literal; got " + ql::cypher_excerpt(**bound));
  }
  // Zero passes, so *0..2 is accepted here.
  if (*value < 0) {
    throw invalid_query("Range bound must not be negative; got " + ql::cypher_excerpt(**bound));
  }
  return *value;
}

NameSet union_name_sets(const NameSet& a, const NameSet& b) {
  NameSet out = a;
  out.insert(b.begin(), b.end());
  return out;
}

}  // namespace zarn::engine::ir
