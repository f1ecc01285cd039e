#pragma once
// UNION and UNION ALL of two or three read queries with the same columns.
// UNION ALL gives the rows of the parts together ("union.all"); UNION gives
// those rows with every value Cypher's equality takes as one kept once
// ("union.distinct": [1] and [1.0], 1 and 1.0 are one row); every route
// gives the same rows ("routes", numbers compared as numbers: which of two
// equal rows UNION keeps is not fixed).

#include <optional>
#include <string>

#include "probe.h"
#include "random_source.h"

namespace querycheck {

// Parts joined by Union or UnionAll clauses.
Query union_query_text(RandomSource& random);

// The finding, if any, with the parts and the other combination run on
// `route`; `refusal` receives the message when every route refuses the query.
std::optional<Finding> check_union(Database& db, const Query& query, Route route, std::string& refusal);

Probe union_probe(Route route);

}  // namespace querycheck
