/*
 * Times a query on its routes and reports the first answer whose CPU seconds are over both the
 * limit and the allowance for the rows the query handles. slow_probe collects one answer per route
 * and hands them to check_slow, which pairs answers with routes by index, so both lists must be in
 * the same order. Rows are counted only for an answer already over the limit, because the count
 * runs a further statement for each leading reading clause.
 */
#include "slow_oracle.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "write_oracle.h"

namespace querycheck {
namespace {

Answer number_answer(const char* column, double value, const char* format) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  Answer answer;
  answer.ok = true;
  answer.columns = {column};
  answer.rows.push_back({Cell{text, text}});
  return answer;
}

// The most rows a prefix of the query's reading clauses gives (count(*)
// after each clause), and at least the rows it returned.
long long largest_row_count(Database& db, const Query& query, const Answer& answer) {
  // The returned rows are the floor, so there is a usable figure even when the first clause is a
  // write or the counts fail.
  long long largest = static_cast<long long>(answer.rows.size());
  Query prefix;
  prefix.rows_json = query.rows_json;
  for (const Clause& clause : query.clauses) {
    const bool reads = clause.kind == ClauseKind::Match || clause.kind == ClauseKind::OptionalMatch ||
                       clause.kind == ClauseKind::Unwind || clause.kind == ClauseKind::With;
    // Stopping here keeps writes and the query's own RETURN out of the counted prefixes.
    if (!reads) break;
    prefix.clauses.push_back(clause);
    Query counted = prefix;
    Clause count;
    count.kind = ClauseKind::Return;
    count.items.push_back(projection_item("count(*)", "c", true));
    counted.clauses.push_back(count);
    const Answer rows = db.run(counted.text(), Route::Default, query.rows_json);
    if (rows.ok && rows.rows.size() == 1) largest = std::max(largest, std::atoll(rows.rows[0][0].typed.c_str()));
  }
  return largest;
}

}  // namespace

std::optional<Finding> check_slow(Database& db, const Query& query, const std::vector<Route>& routes,
                                  const std::vector<Answer>& answers, double limit) {
  if (limit <= 0) return std::nullopt;
  for (std::size_t i = 0; i < answers.size() && i < routes.size(); ++i) {
    const double seconds = answers[i].cpu_seconds;
    if (seconds <= limit) continue;
    const long long rows = largest_row_count(db, query, answers[i]);
    // For 500000 rows the allowance is 20e-6 * 500000 = 10 seconds, so an answer of 8 seconds
    // passes even when the limit is 5.
    if (seconds <= kCpuSecondsPerRow * static_cast<double>(rows)) continue;
    return Finding{"slow", "the statement takes longer than its rows warrant on a small graph", "", query.text(),
                   std::string(route_name(routes[i])) + ", CPU seconds", number_answer("cpu_seconds", seconds, "%.1f"),
                   "(the limit, and the rows of its largest intermediate result)", "limit",
                   number_answer("rows", static_cast<double>(rows), "%.0f")};
  }
  return std::nullopt;
}

Probe slow_probe(double limit, bool writes) {
  return {"slow", [limit, writes](Fixture& fixture, const Query& query) -> std::optional<Finding> {
            const std::vector<Route>& routes = writes ? write_routes() : all_routes();
            std::vector<Answer> answers;
            for (const Route route : routes) {
              if (writes) {
                // The copy lives only to the end of this statement, so no route sees what another
                // one wrote.
                answers.push_back(fixture.fresh_copy()->run(query.text(), route, query.rows_json));
              } else {
                answers.push_back(fixture.reads().run(query.text(), route, query.rows_json));
              }
            }
            return check_slow(fixture.reads(), query, routes, answers, limit);
          }};
}

}  // namespace querycheck
