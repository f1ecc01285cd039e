#pragma once
// An OPTIONAL MATCH's WHERE is evaluated on each candidate match, where
// every variable of the pattern is bound: a first conjunct `v IS NOT NULL`
// on a variable the clause binds holds on each of them, and the answer stays
// the same ("rewrite.optional_where"). A condition that reads no variable is
// then tied to the match's variables, so an engine that evaluates the
// original's before any match (failing where no match reaches it) answers
// the two apart, on both routes alike.

#include <optional>

#include "probe.h"

namespace querycheck {

// Applies to the original whether it answers or fails. Its choices come
// from the query's number, not the random source, so that the other
// probes of the query stay those of the seed.
std::optional<Probe> optional_where_probe(const Query& query, long long query_index);

}  // namespace querycheck
