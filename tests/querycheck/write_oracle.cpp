/*
 * Checks a write statement by running it on a new copy of the graph for each route and comparing
 * what comes back. run_write executes the text, dumps the graph, checks its shape and, for a
 * statement that sets a readback key, queries the value again on the same database. check_write
 * gathers these outcomes and returns the first finding: an internal fault, then a difference
 * between routes, then a readback or shape finding. write_order_only_differs excuses a difference
 * that a reordering of the conditions explains. write_probe wraps the whole check so that it can
 * be repeated with another query.
 */
#include "write_oracle.h"

#include <algorithm>
#include <map>

#include "answer_compare.h"
#include "graph_dump.h"
#include "route_oracle.h"

namespace querycheck {

// The order matters: check_write compares the later routes with the first, and fills its answers
// in this order.
const std::vector<Route>& write_routes() {
  static const std::vector<Route> routes = {Route::Default, Route::NoWriteShortcuts};
  return routes;
}

namespace {

// What one route produced. The two findings are kept here rather than returned at once, so that a
// difference between routes is reported ahead of them.
struct WriteOutcome {
  Answer answer;
  Answer dump;
  std::optional<Finding> shape;
  std::optional<Finding> readback;
};

// Gives the first column with that name, or -1, which callers take to mean that their check does
// not apply.
int column_of(const Answer& answer, const std::string& name) {
  for (std::size_t c = 0; c < answer.columns.size(); ++c) {
    if (answer.columns[c] == name) return static_cast<int>(c);
  }
  return -1;
}

// The store keeps one kind of number per list: a list value that holds a
// float is stored, and read back, with every number the float nearest it.
// Such a value is compared as those floats; any other value as it is.
std::string stored_text(const Cell& wanted, const Cell& cell) {
  // The wanted value alone decides: for [1, 2.5] the cell is rendered through stored_list_text,
  // while for [1, 2] or 2.5 its text is used unchanged.
  const bool float_list = wanted.typed.rfind('[', 0) == 0 && wanted.typed.find('.') != std::string::npos;
  return float_list ? stored_list_text(cell.typed, cell.numeric) : cell.typed;
}

// The value each entity was given, where every row that wrote it agrees.
std::map<std::string, Cell> written_values(const Answer& answer, bool& consistent_rows) {
  const int id = column_of(answer, "qid"), got = column_of(answer, "qgot"), want = column_of(answer, "qwant");
  std::map<std::string, Cell> values;
  std::map<std::string, bool> ambiguous;
  consistent_rows = true;
  // Without all three columns there is nothing to compare, so the map is empty and the rows count
  // as consistent.
  if (id < 0 || got < 0 || want < 0) return values;
  for (const Row& row : answer.rows) {
    if (stored_text(row[want], row[got]) != stored_text(row[want], row[want])) consistent_rows = false;
    const std::string& key = row[id].typed;
    if (key == "null") continue;  // a node without a name
    // If entity 7 is given 1 in one row and 2 in another, the rows don't tell which value should
    // remain, so 7 is marked and gets no follow-up read.
    if (values.count(key) && values[key].typed != row[want].typed) ambiguous[key] = true;
    values[key] = row[want];
  }
  // Erased only after the loop, since a later row for the same entity would otherwise put it back.
  for (const auto& [key, is_ambiguous] : ambiguous) values.erase(key);
  return values;
}

std::optional<Finding> check_readback(Database& db, const WriteStatement& statement, const std::string& text,
                                      const Answer& answer, Route route) {
  bool consistent = true;
  const std::map<std::string, Cell> values = written_values(answer, consistent);
  if (!consistent) {
    return Finding{"writes.readback", "RETURN after SET shows another value than the one set (qgot vs qwant)", "",
                   text, route_name(route), answer, text, route_name(route), answer};
  }
  const int held = column_of(answer, "qheld"), now = column_of(answer, "qnow");
  if (held >= 0 && now >= 0) {
    for (const Row& row : answer.rows) {
      if (row[held].typed == row[now].typed) continue;
      return Finding{"writes.readback", "a list built before the SET shows its entity as it was (qheld vs qnow)", "",
                     text, route_name(route), answer, text, route_name(route), answer};
    }
  }
  // Happens when the columns are missing, there are no rows, or each entity was null or ambiguous.
  if (values.empty()) return std::nullopt;
  std::string ids;
  // The keys go into the query as literals: 3 and 8 give IN [3, 8].
  for (const auto& [id, value] : values) ids += (ids.empty() ? "" : ", ") + id;
  const std::string pattern = statement.readback_on_relationship ? "()-[x]->()" : "(x)";
  const std::string identity = statement.readback_by_name ? "x.name" : "id(x)";
  const std::string next = "MATCH " + pattern + " WHERE " + identity + " IN [" + ids + "] RETURN " + identity +
                           " AS qid, x." + statement.readback_key + " AS qgot ORDER BY qid";
  Answer read = db.run(next, route);
  // The read values get the same float-list rendering as the expected ones below. A row with an
  // unexpected qid stays as it is.
  for (Row& row : read.rows) {
    const auto wanted = row.size() == 2 ? values.find(row[0].typed) : values.end();
    if (wanted != values.end()) row[1].typed = stored_text(wanted->second, row[1]);
  }
  Answer expected;
  expected.ok = true;
  expected.columns = {"qid", "qgot"};
  for (const auto& [id, value] : values) {
    const std::string stored = stored_text(value, value);
    expected.rows.push_back({Cell{id, id}, Cell{stored, stored}});
  }
  if (auto finding = compare_pair("writes.readback", text + "  (its qid and qwant)", route_name(route), expected, next,
                                  route_name(route), read, Comparison{})) {
    // The expected side came from the write's own rows, not from a query, so the finding is
    // relabelled and carries the write as its setup.
    finding->setup = text;
    finding->query_a = "(the values the write returned as qwant)";
    finding->detail = "the next statement reads another value than the one set";
    return finding;
  }
  return std::nullopt;
}

WriteOutcome run_write(Fixture& fixture, const WriteStatement& statement, const std::string& text, Route route) {
  // A copy per run keeps one route's writes out of the next route's graph.
  std::unique_ptr<Database> db = fixture.fresh_copy();
  WriteOutcome outcome;
  outcome.answer = db->run(text, route, statement.query.rows_json);
  outcome.dump = graph_dump(*db);
  outcome.shape = check_graph_shape(*db, std::string("after the write, ") + route_name(route));
  if (outcome.shape) outcome.shape->setup = text;
  // write_probe swaps in another query but keeps readback_key, so the key alone doesn't prove that
  // a SET clause is still there.
  const bool sets = std::any_of(statement.query.clauses.begin(), statement.query.clauses.end(),
                                [](const Clause& clause) { return clause.kind == ClauseKind::Set; });
  if (!statement.readback_key.empty() && sets && outcome.answer.ok) {
    outcome.readback = check_readback(*db, statement, text, outcome.answer, route);
  }
  return outcome;
}


}  // namespace

// Every route has run and `answers` is full before the first check, so the caller can read them
// whether or not there is a finding.
std::optional<Finding> check_write(Fixture& fixture, const WriteStatement& statement, std::vector<Answer>& answers) {
  const std::vector<Route>& routes = write_routes();
  const std::string text = statement.query.text();
  std::vector<WriteOutcome> outcomes;
  answers.clear();
  for (const Route route : routes) {
    outcomes.push_back(run_write(fixture, statement, text, route));
    answers.push_back(outcomes.back().answer);
  }
  if (auto fault = internal_fault(text, routes, answers)) return fault;
  const auto fresh = [&fixture] { return fixture.fresh_copy(); };
  // The first index names the route to rerun, the second the outcome whose rows and graph must be
  // reproduced.
  const auto order_only = [&](std::size_t failed, std::size_t answered) {
    return write_order_only_differs(statement.query, outcomes[failed].answer, routes[failed], outcomes[answered].answer,
                                    outcomes[answered].dump, fresh);
  };
  for (std::size_t i = 1; i < outcomes.size(); ++i) {
    const std::string why =
        disagreement(outcomes[0].answer, outcomes[i].answer, query_comparison(statement.query, true, NumberMode::Typed));
    // Either route may be the one that failed, so both directions are tried. Skipping the graph
    // comparison below loses nothing, as the rerun's graph was already matched.
    if (!why.empty() && (order_only(0, i) || order_only(i, 0))) continue;
    if (!why.empty()) {
      return Finding{"writes.routes", why, "", text, route_name(routes[0]), outcomes[0].answer,
                     text, route_name(routes[i]), outcomes[i].answer};
    }
    // Reached only when the answers agree, including on the same failure, so a write that left
    // different graphs behind equal rows is still found.
    if (!disagreement(outcomes[0].dump, outcomes[i].dump, Comparison{false, true, NumberMode::Typed, {}}).empty()) {
      return Finding{"writes.routes", "different graphs after the write", text, graph_dump_statements(),
                     route_name(routes[0]), outcomes[0].dump, graph_dump_statements(), route_name(routes[i]),
                     outcomes[i].dump};
    }
  }
  for (const WriteOutcome& outcome : outcomes) {
    if (outcome.readback) return outcome.readback;
    if (outcome.shape) return outcome.shape;
  }
  return std::nullopt;
}

bool write_order_only_differs(const Query& statement, const Answer& failed, Route failed_route, const Answer& answered,
                              const Answer& answered_graph,
                              const std::function<std::unique_ptr<Database>()>& fresh) {
  const Comparison how = query_comparison(statement, true, NumberMode::Typed);
  // Each reordered form needs its own database because running it changes the graph. A form counts
  // only if it succeeds and both its rows and its graph match; a null database counts as no match.
  return answered.ok && some_condition_order_agrees(statement, failed, [&](const std::string& form) {
           std::unique_ptr<Database> db = fresh();
           if (!db) return false;
           const Answer again = db->run(form, failed_route, statement.rows_json);
           return again.ok && disagreement(answered, again, how).empty() &&
                  disagreement(answered_graph, graph_dump(*db), Comparison{false, true, NumberMode::Typed, {}}).empty();
         });
}

// Stops at the first route that doesn't refuse. `message` ends as the last refusal's error and may
// be set even when the result is false.
bool write_refused_everywhere(Fixture& fixture, const WriteStatement& statement, std::string& message) {
  const std::string text = statement.query.text();
  for (const Route route : write_routes()) {
    std::unique_ptr<Database> db = fixture.fresh_copy();
    const Answer answer = db->run(text, route, statement.query.rows_json);
    if (!is_refusal(answer)) return false;
    message = answer.error;
  }
  return true;
}

Probe write_probe(const WriteStatement& statement) {
  // The statement is captured by value, so the probe can outlive the caller's argument.
  return {"writes.routes", [statement](Fixture& fixture, const Query& query) -> std::optional<Finding> {
            WriteStatement shrunk = statement;
            shrunk.query = query;
            std::vector<Answer> answers;
            std::optional<Finding> finding = check_write(fixture, shrunk, answers);
            // The parameter belongs to the report.
            if (finding && !query.rows_json.empty()) {
              finding->setup = "$rows = " + query.rows_json + (finding->setup.empty() ? "" : "; " + finding->setup);
            }
            return finding;
          }};
}

}  // namespace querycheck
