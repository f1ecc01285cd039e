#pragma once
// Route equivalence for reads: the query on every route (read fast path,
// staged script, write shortcuts off) gives the same columns and rows. An
// internal or SQL-layer error on any route is a finding of its own. A value
// error on one route against rows on another agrees when the failing route,
// testing one MATCH condition after the others or the operands of its ANDs
// and ORs in a fixed order, gives those rows (the routes may test a MATCH's
// conditions, and the operands of AND and OR, in any order).

#include <functional>
#include <string>
#include <vector>

#include "probe.h"

namespace querycheck {

// Whether the query's ORDER BY fixes the order of its rows.
bool order_is_total(const Query& query);

// How two answers to the query (or to rewrites keeping its columns) compare:
// in order where the ORDER BY is total, collect() columns as multisets.
Comparison query_comparison(const Query& query, bool compare_columns, NumberMode mode);

// A run of MATCH clauses reads as one MATCH on every route, and its
// conditions reach a row in whatever order the route picks: a route may test
// a condition on a row another condition rejects, and an error of a value
// there is not the query's. So where one answer fails on a value and another
// has rows, the failing side (`db`, `failed_route`) runs the query again with
// each condition of a run in turn tested last, in a WITH * WHERE after the
// run; the two agree when one of these gives the answered rows. Likewise an
// operand of AND or OR may go unevaluated where the other decides the
// result: the failing side runs the query again with the operands taken in
// each fixed order (operand_order.h). A value that fails on a row every other
// condition keeps, or where the other operand does not decide, fails again
// and stays a disagreement.
bool only_condition_order_differs(Database& db, const Query& query, const Answer& failed, Route failed_route,
                                  const Answer& answered, const Comparison& how);

// The same forms for any side that fails on a value: whether `agrees` holds
// for one of them. It runs a form as the failing side did (a write on a
// fresh copy) and compares what that gives with the other side's answer.
bool some_condition_order_agrees(const Query& query, const Answer& failed,
                                 const std::function<bool(const std::string& form)>& agrees);

// Runs the read on every route; `answers` receives them in all_routes() order.
std::optional<Finding> check_read_routes(Database& db, const Query& query, std::vector<Answer>& answers);

// An internal fault among answers to one statement, reported against the
// first answer that has none (or the same answer when all fail).
std::optional<Finding> internal_fault(const std::string& statement, const std::vector<Route>& routes,
                                      const std::vector<Answer>& answers);

Probe read_route_probe();

}  // namespace querycheck
