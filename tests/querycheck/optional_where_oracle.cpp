/*
 * Adds a condition that should change nothing to the WHERE of an OPTIONAL MATCH and compares the
 * two answers on one route. Building the probe only fixes a clause index, a variable pick and a
 * route, all derived from the query's number. The probe then looks the variable up again in the
 * query it is given and gives no finding if the clause no longer qualifies.
 */
#include "optional_where_oracle.h"

#include <string>
#include <vector>

#include "rewrite_oracles.h"
#include "route_oracle.h"

namespace querycheck {
namespace {

// A node or relationship the OPTIONAL MATCH at `index` binds first, if any.
std::optional<std::string> optional_where_variable(const Query& query, std::size_t index, std::size_t pick) {
  if (index >= query.clauses.size()) return std::nullopt;
  const Clause& clause = query.clauses[index];
  if (clause.kind != ClauseKind::OptionalMatch || clause.where.empty()) return std::nullopt;
  const Scope empty;
  // The first clause has no predecessor, so every node or relationship in its scope counts as
  // newly bound.
  const Scope& before = index > 0 ? query.clauses[index - 1].scope_after : empty;
  std::vector<std::string> bound;
  for (const Variable& v : clause.scope_after) {
    if (v.kind != VarKind::Node && v.kind != VarKind::Relationship) continue;
    bool earlier = false;
    for (const Variable& b : before) earlier = earlier || b.name == v.name;
    if (!earlier) bound.push_back(v.name);
  }
  if (bound.empty()) return std::nullopt;
  // The remainder keeps any pick in range, so the caller need not know how many variables there
  // are.
  return bound[pick % bound.size()];
}

}  // namespace

std::optional<Probe> optional_where_probe(const Query& query, long long query_index) {
  std::vector<std::size_t> places;
  for (std::size_t c = 0; c < query.clauses.size(); ++c) {
    if (optional_where_variable(query, c, 0)) places.push_back(c);
  }
  if (places.empty()) return std::nullopt;
  const auto turn = static_cast<std::size_t>(query_index);
  // With query number 7 and three places, this takes places[1], the pick is 3 and the route is
  // StagedReads; of two variables, pick 3 takes the second.
  const std::size_t index = places[turn % places.size()];
  const std::size_t pick = turn / 2;
  const Route route = turn % 2 == 0 ? Route::Default : Route::StagedReads;
  const ProbeRun run = [index, pick, route](Fixture& fixture, const Query& q) -> std::optional<Finding> {
    const std::optional<std::string> v = optional_where_variable(q, index, pick);
    if (!v) return std::nullopt;
    // The change is made on a copy, since the original's text is still needed for the other side.
    Query guarded = q;
    std::vector<std::string>& where = guarded.clauses[index].where;
    where.insert(where.begin(), *v + " IS NOT NULL");
    const std::string a = q.text(), b = guarded.text();
    Database& db = fixture.reads();
    const Answer answer_a = db.run(a, route);
    const Answer answer_b = db.run(b, route);
    if (is_internal_fault(answer_b)) {
      return Finding{"internal", "an internal or SQL error in a rewrite", "", a, route_name(route),
                     answer_a, b, route_name(route), answer_b};
    }
    Comparison how = query_comparison(q, false, NumberMode::Typed);
    // Rows that tie in the ordering may come back in either order, so row order counts only if the
    // ordering is total.
    how.ordered = how.ordered && order_is_total(guarded);
    return compare_pair("rewrite.optional_where", a, route_name(route), answer_a, b, route_name(route),
                        answer_b, how);
  };
  return Probe{"rewrite.optional_where", run};
}

}  // namespace querycheck
