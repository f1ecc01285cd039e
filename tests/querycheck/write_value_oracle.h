#pragma once
// What a write stores is what a RETURN of the same expression gives over the
// same rows ("writes.value"): the clauses before the write, ending in
// RETURN value, are a read. Where that read fails on a value (toString(n) of
// a whole node), the write must fail too; where a CREATE makes one
// (:Q {k: value}) node per row, the stored values are the read's values, row
// for row; and where MERGE (q:Q {k: value}) runs, one node per distinct value
// (a WITH alias that takes an earlier name, WITH n.x AS n, reads the same in
// all of them).

#include <optional>

#include "probe.h"
#include "random_source.h"
#include "write_grammar.h"

namespace querycheck {

std::optional<Probe> write_value_probe(RandomSource& random, const WriteStatement& statement);

}  // namespace querycheck
