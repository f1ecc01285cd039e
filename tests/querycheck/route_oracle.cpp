/*
 * Runs a read on every route, compares each answer with the first route's, and reports the first
 * disagreement that the order of testing conditions cannot explain. Internal faults are looked for
 * before that, since they are findings even where the answers match. The query itself decides how
 * strictly rows compare, and its conditions are rearranged and run again only once two answers
 * differ. The search over rearranged forms leaves running them to a callback, so that a side which
 * is not a read route can use it too.
 */
#include "route_oracle.h"

#include "answer_compare.h"
#include "operand_order.h"

namespace querycheck {

bool order_is_total(const Query& query) {
  // The emptiness test must come first, as back() on an empty vector is undefined.
  return !query.clauses.empty() && query.clauses.back().order_is_total;
}

namespace {

// Where rows are merged (DISTINCT, grouping, aggregates), which of the equal
// values 1 and 1.0 stands for them follows the row order, which no route
// fixes; so does which of them a page of an earlier clause keeps, where its
// ORDER BY ties them. Such answers compare numbers by value.
bool merges_equal_values(const Query& query) {
  for (std::size_t i = 0; i < query.clauses.size(); ++i) {
    if (query.clauses[i].distinct || query.has_aggregation_in(i)) return true;
    const bool last = i + 1 == query.clauses.size();
    // A page on the last clause does not count here: query_comparison passes it on as skipped and
    // limited, and the numbers keep their types.
    if (!last && (!query.clauses[i].skip.empty() || !query.clauses[i].limit.empty())) return true;
    for (const ProjectionItem& item : query.clauses[i].items) {
      // Finds the keyword inside an expression, as in count(DISTINCT x), which the clause's own
      // flag does not show.
      if (item.expression.find("DISTINCT") != std::string::npos) return true;
    }
  }
  return false;
}

}  // namespace

bool some_condition_order_agrees(const Query& query, const Answer& failed,
                                 const std::function<bool(const std::string& form)>& agrees) {
  // Only an error of a value can come from the order of testing; a refusal or an internal fault is
  // never excused.
  if (failed.ok || is_refusal(failed) || is_internal_fault(failed)) return false;
  for (std::size_t first = 0; first < query.clauses.size(); ++first) {
    if (query.clauses[first].kind != ClauseKind::Match) continue;
    std::size_t last = first;
    while (last + 1 < query.clauses.size() && query.clauses[last + 1].kind == ClauseKind::Match) ++last;
    for (std::size_t i = first; i <= last; ++i) {
      for (std::size_t j = 0; j < query.clauses[i].where.size(); ++j) {
        // A fresh copy for each condition, so that exactly one is moved at a time.
        Query moved = query;
        Clause tested_last;
        tested_last.kind = ClauseKind::With;
        tested_last.star = true;
        tested_last.where = {query.clauses[i].where[j]};
        tested_last.scope_after = query.clauses[last].scope_after;
        moved.clauses[i].where.erase(moved.clauses[i].where.begin() + static_cast<std::ptrdiff_t>(j));
        // With MATCH, MATCH, RETURN the run is clauses 0 and 1, and the WITH * goes in at 2, where
        // every variable of the run is bound.
        moved.clauses.insert(moved.clauses.begin() + static_cast<std::ptrdiff_t>(last + 1), std::move(tested_last));
        if (agrees(moved.text())) return true;
      }
    }
    // Goes on after the run; otherwise its tail would be tried again as a run of its own.
    first = last;
  }
  for (const std::string& variant : operand_order_variants(query.text())) {
    if (agrees(variant)) return true;
  }
  return false;
}

bool only_condition_order_differs(Database& db, const Query& query, const Answer& failed, Route failed_route,
                                  const Answer& answered, const Comparison& how) {
  return answered.ok && some_condition_order_agrees(query, failed, [&](const std::string& form) {
           const Answer again = db.run(form, failed_route, query.rows_json);
           // A form that fails again excuses nothing, so it must give rows and they must match.
           return again.ok && disagreement(answered, again, how).empty();
         });
}

Comparison query_comparison(const Query& query, bool compare_columns, NumberMode mode) {
  // Overrides the mode the caller asked for.
  if (merges_equal_values(query)) mode = NumberMode::Numeric;
  Comparison how{compare_columns, order_is_total(query), mode, {}};
  if (query.clauses.empty()) return how;
  how.skipped = !query.clauses.back().skip.empty();
  how.limited = !query.clauses.back().limit.empty();
  if (query.clauses.back().kind != ClauseKind::Return) return how;
  for (const ProjectionItem& item : query.clauses.back().items) {
    // One flag per column, in column order. Only a leading call counts: collect(x) sets it,
    // size(collect(x)) does not.
    how.unordered_lists.push_back(item.expression.rfind("collect(", 0) == 0);
  }
  return how;
}

std::optional<Finding> internal_fault(const std::string& statement, const std::vector<Route>& routes,
                                      const std::vector<Answer>& answers) {
  // The two vectors run in parallel: routes[i] is the route that gave answers[i].
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (!is_internal_fault(answers[i])) continue;
    std::size_t other = i;
    for (std::size_t j = 0; j < answers.size(); ++j) {
      if (!is_internal_fault(answers[j])) other = j;
    }
    return Finding{"internal", "an internal or SQL error", "", statement, route_name(routes[i]), answers[i],
                   statement, route_name(routes[other]), answers[other]};
  }
  return std::nullopt;
}

std::optional<Finding> check_read_routes(Database& db, const Query& query, std::vector<Answer>& answers) {
  const std::string text = query.text();
  answers.clear();
  for (const Route route : all_routes()) answers.push_back(db.run(text, route));
  if (auto fault = internal_fault(text, all_routes(), answers)) return fault;
  const Comparison how = query_comparison(query, true, NumberMode::Typed);
  const Route first = all_routes()[0];
  for (std::size_t i = 1; i < answers.size(); ++i) {
    const std::string why = disagreement(answers[0], answers[i], how);
    const Route route = all_routes()[i];
    // Either side may be the one that failed, so both directions are tried. Where both have rows,
    // neither applies and the finding stands.
    if (!why.empty() && !only_condition_order_differs(db, query, answers[0], first, answers[i], how) &&
        !only_condition_order_differs(db, query, answers[i], route, answers[0], how)) {
      return Finding{"routes", why, "", text, route_name(all_routes()[0]), answers[0],
                     text, route_name(all_routes()[i]), answers[i]};
    }
  }
  return std::nullopt;
}

Probe read_route_probe() {
  return {"routes", [](Fixture& fixture, const Query& query) {
            std::vector<Answer> answers;
            return check_read_routes(fixture.reads(), query, answers);
          }};
}

}  // namespace querycheck
