#pragma once
// A SET applies its rows one after the other ("writes.per_row"): where
// several rows write the same entity and the value reads the key written
// (SET m.c = m.c + 1), each row sees the writes of the rows before it. The
// entity comes to the SET unwound from a list ([n, n], collect(n), nodes(p)
// of overlapping paths), through an alias or an element of a list bound by
// WITH; the graph after the statement must equal the graph after the same
// SET run as one statement per row, one after the other. Likewise a MERGE
// over an unwound list whose items may rewrite the merged key (ON CREATE
// SET, ON MATCH SET, SET): it must leave the graph the same MERGE leaves
// run once per element.

#include <optional>
#include <string>

#include "probe.h"
#include "random_source.h"

namespace querycheck {

// A statement for the oracle: rows binding m (and maybe i), then SET; or
// UNWIND of a list of integers as i, then MERGE.
Query per_row_statement(RandomSource& random);

// The finding, if any; `refusal` receives the message when the statement is
// refused (nothing checked).
std::optional<Finding> check_per_row(Fixture& fixture, const Query& statement, Route route, std::string& refusal);

Probe per_row_probe(Route route);

}  // namespace querycheck
