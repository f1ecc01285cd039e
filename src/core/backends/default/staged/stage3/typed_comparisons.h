#pragma once
// The property comparisons of one variable's own filter that a property
// index can answer, each with a selectivity score (higher narrows more),
// and the score of a row-driven lookup candidate. Callers order property
// joins by score and start a node's rows from the best anchor.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/staged/binds_schema.h"
#include "core/engine/ir/ir_filter.h"

namespace zarn::staged {

struct TypedComparison {
  std::int64_t key_id = 0;
  std::string sql;  // over the property row "np"
  std::uint32_t score = 0;
  bool is_text = false;
  bool anchor = false;  // can drive an index lookup
};

// The predicates of a conjunction in order, nested ANDs flattened; a filter
// that is neither a predicate nor an AND gives none.
std::vector<const engine::ir::ResolvedIRPredicate*> split_and_conjuncts(const engine::ir::ResolvedWhereIR& filter);

// The comparison of one predicate of a property with a constant (see below),
// or none.
std::optional<TypedComparison> typed_prop_comparison(const BlockIds& ids, const engine::ir::ResolvedIRPredicate& pred);

// One comparison per conjunct that compares a property of the variable at
// `slot` with a constant: equality of a number 1000, of a text 975 when the
// key has a full text-equality index else 950, IN of texts 925 / 900,
// ranges of numbers 800, STARTS WITH of 12 or more characters 700 (else 250,
// no anchor), ENDS WITH 50 and CONTAINS 25 (no anchor); a key no property
// row carries gives "0" (never holds) with 2000. Other conjuncts give none.
std::vector<TypedComparison> typed_prop_comparisons(const BlockIds& ids, engine::ir::VarKind kind,
                                                    engine::ir::Slot slot, const engine::ir::ResolvedWhereIR& filter);

}  // namespace zarn::staged
