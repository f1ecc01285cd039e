#pragma once
// Naming the slots a block's MATCH left anonymous, and the anonymous
// elements of a MERGE, so that later stages can carry them in the binds
// table under a name no user can write.

#include <cstdint>

#include "core/engine/ir/lower_match.h"

namespace zarn::engine::ir {

// Every unnamed node slot becomes "__anon_n<slot>", every unnamed
// relationship slot "__anon_r<slot>"; the name-to-slot maps are rebuilt
// from the lists.
void name_anonymous_slots(LoweredMatch& match);

// For a MERGE with some unnamed element: takes the counter's value k and
// advances it, then names the element at position i "__merge_<k>_n<i/2>"
// (node) or "__merge_<k>_r<i/2>" (relationship). Any other clause, or a
// MERGE whose elements are all named, is left alone with the counter.
void name_merge_elements(ql::Clause& clause, std::uint64_t& merge_counter);

// A copy of the clause with name_merge_elements applied.
ql::Clause clone_named_merge(const ql::Clause& clause, std::uint64_t& merge_counter);

}  // namespace zarn::engine::ir
