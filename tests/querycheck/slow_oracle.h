#pragma once
// Time as a finding ("slow"): the checker's graphs hold a few dozen elements
// at most, so a statement that takes longer than the limit (CPU seconds, on
// any route) has a plan that a graph of real size makes hopeless, unless its
// rows are that many: a statement is slow when it takes longer than the
// limit and longer than kCpuSecondsPerRow for each row of its largest
// intermediate result (the most rows any prefix of its clauses gives). The
// limit is a setting (--slow-seconds); 0 turns the oracle off.

#include <optional>
#include <string>
#include <vector>

#include "probe.h"

namespace querycheck {

// A plan that joins by index spends a few microseconds a row.
constexpr double kCpuSecondsPerRow = 20e-6;

// The finding when one of the answers (to `query` on `routes`, in order)
// took too long; prefixes of the query are counted on `db`.
std::optional<Finding> check_slow(Database& db, const Query& query, const std::vector<Route>& routes,
                                  const std::vector<Answer>& answers, double limit);

// Runs the query again on every route and times it: a read on the shared
// database, a write on a copy of the graph per route.
Probe slow_probe(double limit, bool writes);

}  // namespace querycheck
