#pragma once
// Joining filters built piece by piece, and the disjunctive normal form the
// read emitters want (one conjunction per candidate selection).
//
// Merging keeps And and Or lists flat at the top: merging into an And (or
// Or) appends, two such nodes concatenate, nothing deeper is touched, and
// nothing is reordered or de-duplicated. Children are moved, not copied.

#include <cstddef>
#include <optional>
#include <vector>

#include "base/engine_error.h"
#include "core/engine/ir/ir_expr.h"

namespace zarn::engine::ir {

template <class V>
WhereIRT<V> merge_filters_and(std::optional<WhereIRT<V>> accumulated, WhereIRT<V> next);
template <class V>
WhereIRT<V> merge_filters_or(std::optional<WhereIRT<V>> accumulated, WhereIRT<V> next);

// True when the tree is only And, Or and predicates (an empty list counts).
template <class V>
bool is_plain_and_or_filter(const WhereIRT<V>& filter);

// The most conjunctions to_dnf builds; a normal form that would be larger is
// refused, since it grows exponentially with nested Or under And.
inline constexpr std::size_t kMaxDnfConjunctions = 4096;

template <class V>
using Conjunction = std::vector<IRPredicateT<V>>;

// The filter as a list of conjunctions (outer list OR, inner lists AND);
// every predicate a copy, the first child's conjunctions varying slowest.
// And[] gives [[]], Or[] gives []. No simplification.
// Throws EngineError: Internal for a Not or an existence test anywhere in
// the tree (callers test first), InvalidQuery past kMaxDnfConjunctions.
template <class V>
std::vector<Conjunction<V>> to_dnf(const WhereIRT<V>& filter);

// How many conjunctions to_dnf would build, counted without building them;
// any count above `cap` reads as cap + 1. A Not or an existence test counts
// as one conjunction (to_dnf refuses them; callers test first).
template <class V>
std::size_t dnf_size_capped(const WhereIRT<V>& filter, std::size_t cap);

}  // namespace zarn::engine::ir
