#pragma once
// Route equivalence for reads: the query on every route (read fast path,
// staged script, write shortcuts off) gives the same columns and rows. An
// internal or SQL-layer error on any route is a finding of its own. A value
// error on one route against rows on another agrees when the failing route,
// testing one MATCH condition after the others, gives those rows (the routes
// may test a MATCH's conditions in any order).

#include <vector>

#include "probe.h"

namespace querycheck {

// Whether the query's ORDER BY fixes the order of its rows.
bool order_is_total(const Query& query);

// How two answers to the query (or to rewrites keeping its columns) compare:
// in order where the ORDER BY is total, collect() columns as multisets.
Comparison query_comparison(const Query& query, bool compare_columns, NumberMode mode);

// Runs the read on every route; `answers` receives them in all_routes() order.
std::optional<Finding> check_read_routes(Database& db, const Query& query, std::vector<Answer>& answers);

// An internal fault among answers to one statement, reported against the
// first answer that has none (or the same answer when all fail).
std::optional<Finding> internal_fault(const std::string& statement, const std::vector<Route>& routes,
                                      const std::vector<Answer>& answers);

Probe read_route_probe();

}  // namespace querycheck
