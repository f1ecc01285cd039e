/*
 * Builds two kinds of probe around pairs of literals that are written differently but equal. One
 * swaps a marked literal of a generated query for its twin and compares the two answers on one
 * route; the other fills fixed statements with a pair and compares the last answer with a known
 * cell, route by route. Random choices are made while a probe is built and captured by value, so
 * calling the probe draws nothing more. Both kinds take their twins from equal_literal_pairs().
 */
#include "equality_oracle.h"

#include "answer_compare.h"
#include "graph_vocabulary.h"
#include "rewrite_oracles.h"
#include "route_oracle.h"

namespace querycheck {
namespace {

// The literal marks of a text: (start of the mark, end after it, literal).
struct Mark {
  std::size_t begin;
  std::size_t end;
  std::string literal;
};

// Keeps only the literals that have a twin, without their mark bytes. In a text of "= " followed
// by a marked 1, the opening mark is at 2 and the closing one at 4, which gives {2, 5, "1"}. An
// opening mark without a closing one ends the scan.
std::vector<Mark> marks_with_twins(const std::string& marked) {
  std::vector<Mark> marks;
  std::size_t at = 0;
  while ((at = marked.find('\x01', at)) != std::string::npos) {
    const std::size_t close = marked.find('\x02', at);
    if (close == std::string::npos) break;
    const std::string literal = marked.substr(at + 1, close - at - 1);
    for (const EqualLiterals& pair : equal_literal_pairs()) {
      if (literal == pair.a || literal == pair.b) {
        marks.push_back({at, close + 1, literal});
        // One entry per mark, even if the literal stands in several pairs; otherwise it would be
        // drawn more often than the others.
        break;
      }
    }
    at = close + 1;
  }
  return marks;
}

// Searches the pairs in table order, so a literal found in several of them gets the twin from the
// first. One without a twin comes back unchanged.
std::string twin_of(const std::string& literal) {
  for (const EqualLiterals& pair : equal_literal_pairs()) {
    if (literal == pair.a) return pair.b;
    if (literal == pair.b) return pair.a;
  }
  return literal;
}

// Statements over an equal pair {a} and {b}; the last one's single cell must be `expected`.
struct Scenario {
  // All but the last prepare the graph. They run in order on one database.
  std::vector<std::string> statements;
  // Serves as both the typed and the numeric form of the wanted cell, so it must read the same in
  // both.
  std::string expected;
};

const std::vector<Scenario>& scenarios() {
  // Grouping, DISTINCT and MERGE must fold the pair into one, hence the many counts of 1. The
  // scenario expecting 2 checks the reverse: two nodes with equal keys are still two rows.
  static const std::vector<Scenario> all = {
      {{"UNWIND [{a}, {b}] AS v RETURN count(DISTINCT v) AS c"}, "1"},
      {{"UNWIND [{a}, {b}] AS v WITH DISTINCT v RETURN count(*) AS c"}, "1"},
      {{"UNWIND [{a}, {b}] AS v WITH v, count(*) AS n RETURN count(*) AS c"}, "1"},
      {{"UNWIND [{a}, {b}] AS v RETURN size(collect(DISTINCT v)) AS c"}, "1"},
      {{"RETURN {a} = {b} AS c"}, "true"},
      {{"RETURN {a} IN [{b}] AS c"}, "true"},
      {{"RETURN [{a}] = [{b}] AS c"}, "true"},
      {{"RETURN [{a}][0] = {b} AS c"}, "true"},
      {{"UNWIND [{a}] AS v RETURN v = {b} AS c"}, "true"},
      {{"UNWIND [{a}] AS v RETURN v IN [{b}] AS c"}, "true"},
      {{"WITH {a} AS v RETURN v = {b} AS c"}, "true"},
      {{"UNWIND [[{a}]] AS v RETURN v = [{b}] AS c"}, "true"},
      {{"CREATE (:Q {k: {a}})", "MATCH (n:Q) WHERE n.k = {b} RETURN count(*) AS c"}, "1"},
      {{"CREATE (:Q {k: {a}})", "MATCH (n:Q) WHERE n.k IN [{b}] RETURN count(*) AS c"}, "1"},
      {{"CREATE (:Q {k: {a}})", "MATCH (n:Q {k: {b}}) RETURN count(*) AS c"}, "1"},
      {{"CREATE (:Q {k: {a}})", "MATCH (n:Q) RETURN n.k = {b} AS c"}, "true"},
      {{"CREATE (:Q {k: [{a}]})", "MATCH (n:Q) WHERE n.k = [{b}] RETURN count(*) AS c"}, "1"},
      {{"CREATE (:Q {k: [{a}]})", "MATCH (n:Q) WHERE {b} IN n.k RETURN count(*) AS c"}, "1"},
      {{"CREATE (:Q {k: {a}})", "MERGE (n:Q {k: {b}})", "MATCH (n:Q) RETURN count(*) AS c"}, "1"},
      {{"CREATE (:Q {k: {a}}), (:Q {k: {b}})", "MATCH (n:Q) RETURN count(DISTINCT n.k) AS c"}, "1"},
      {{"CREATE (:Q {k: {a}}), (:Q {k: {b}})", "MATCH (n:Q) WITH n.k AS k, count(*) AS m RETURN count(*) AS c"}, "1"},
      {{"CREATE (:Q {k: {a}}), (:Q {k: {b}})", "MATCH (n:Q) WITH DISTINCT n.k AS k RETURN count(*) AS c"}, "1"},
      {{"CREATE (:Q {k: {a}}), (:Q {k: {b}})", "MATCH (n:Q) RETURN count(*) AS c ORDER BY c"}, "2"},
      {{"CREATE (:Q {k: {a}})", "UNWIND [{k: {b}}] AS row MATCH (n:Q {k: row.k}) SET n.hit = 1",
        "MATCH (n:Q) WHERE n.hit = 1 RETURN count(*) AS c"}, "1"},
      {{"CREATE (:Q {k: {a}})", "UNWIND [{k: {b}}] AS row MERGE (n:Q {k: row.k})", "MATCH (n:Q) RETURN count(*) AS c"}, "1"},
      {{"CREATE (:Q {k: {a}})", "UNWIND [{k: {b}}] AS row MERGE (n:Q {k: row.k}) SET n.hit = 1",
        "MATCH (n:Q) RETURN count(*) AS c"}, "1"},
      {{"CREATE (:Q {k: {a}})", "UNWIND [{k: {b}}] AS row MATCH (n:Q {k: row.k}) CREATE (n)-[:R]->(:P)",
        "MATCH (:Q)-[:R]->(:P) RETURN count(*) AS c"}, "1"},
      {{"CREATE (:Q {k: {a}}), (:P {k: {b}})", "MATCH (n:Q), (m:P) WHERE n.k = m.k RETURN count(*) AS c"}, "1"},
      {{"CREATE (:Q {k: {a}}), (:P {k: {b}})", "MATCH (n:Q) MATCH (m:P {k: n.k}) RETURN count(*) AS c"}, "1"},
      {{"CREATE (:Q {k: {a}}), (:P {k: {b}})", "MATCH (n:Q) WITH n MATCH (m:P) WHERE m.k = n.k RETURN count(*) AS c"}, "1"},
      {{"CREATE (:Q {k: {a}})", "UNWIND [{b}] AS v MATCH (n:Q) WHERE n.k = v RETURN count(*) AS c"}, "1"},
      {{"CREATE (:Q {k: {a}})", "UNWIND [{b}] AS v MATCH (n:Q {k: v}) RETURN count(*) AS c"}, "1"},
      {{"CREATE (:Q)-[:R {k: {a}}]->(:Q)", "MATCH ()-[r:R {k: {b}}]->() RETURN count(*) AS c"}, "1"},
      {{"CREATE (:Q)-[:R {k: {a}}]->(:Q)", "MATCH ()-[r:R]->() WHERE r.k = {b} RETURN count(*) AS c"}, "1"},
  };
  return all;
}

std::string filled(std::string text, const std::string& a, const std::string& b) {
  for (const auto& [slot, value] : {std::pair<std::string, std::string>{"{a}", a}, {"{b}", b}}) {
    // Stepping over the inserted value keeps the loop from searching it again. With 1 and 1.0,
    // "RETURN {a} = {b} AS c" becomes "RETURN 1 = 1.0 AS c".
    for (std::size_t at = 0; (at = text.find(slot, at)) != std::string::npos; at += value.size()) {
      text.replace(at, slot.size(), value);
    }
  }
  return text;
}

// Joins only the first `count` statements; a count of 0 gives an empty text, as for a scenario
// without preparation.
std::string joined_statements(const std::vector<std::string>& statements, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += (i > 0 ? "; " : "") + statements[i];
  return text;
}

}  // namespace

std::optional<Probe> twin_literal_probe(RandomSource& random, const Query& query) {
  const std::vector<Mark> marks = marks_with_twins(query.marked_text());
  if (marks.empty()) return std::nullopt;
  const std::size_t which = random.below(marks.size());
  const Route route = random_read_route(random);
  // The marks are found again in the query passed in, because that query need not be the one the
  // probe was built from. Only the index and the route are carried over.
  return Probe{"equality.twin_literal", [which, route](Fixture& fixture, const Query& q) -> std::optional<Finding> {
                 const std::string marked = q.marked_text();
                 const std::vector<Mark> marks = marks_with_twins(marked);
                 // A query with fewer twin literals than the index needs has nothing to swap.
                 if (which >= marks.size()) return std::nullopt;
                 std::string swapped = marked;
                 // The replaced range includes both mark bytes, so the twin goes in unmarked.
                 swapped.replace(marks[which].begin, marks[which].end - marks[which].begin, twin_of(marks[which].literal));
                 const std::string a = strip_marks(marked), b = strip_marks(swapped);
                 Database& db = fixture.reads();
                 const Answer answer_a = db.run(a, route);
                 // Without an answer to the first text there is nothing to compare. A failure of
                 // the second text alone still goes to compare_pair().
                 if (!answer_a.ok) return std::nullopt;
                 const Answer answer_b = db.run(b, route);
                 // Numbers are compared in their numeric form, since swapping 1 for 1.0 may change
                 // the type of a result cell without changing its value.
                 return compare_pair("equality.twin_literal", a, route_name(route), answer_a, b, route_name(route),
                                     answer_b, query_comparison(q, false, NumberMode::Numeric));
               }};
}

Probe equality_scenario_probe(RandomSource& random, long long turn) {
  const Scenario& scenario = scenarios()[static_cast<std::size_t>(turn) % scenarios().size()];
  EqualLiterals pair = random.pick(equal_literal_pairs());
  // Each order gets its turn, so either spelling can be the stored one and the other the one
  // searched for.
  if (random.chance(50)) std::swap(pair.a, pair.b);
  std::vector<std::string> statements;
  for (const std::string& statement : scenario.statements) statements.push_back(filled(statement, pair.a, pair.b));
  const std::string expected = scenario.expected;
  return {"equality.scenarios", [statements, expected](Fixture&, const Query&) -> std::optional<Finding> {
            Answer want;
            want.ok = true;
            want.rows.push_back({Cell{expected, expected}});
            for (const Route route : all_routes()) {
              // A fresh database per route: nodes left from the route before would change the
              // counts.
              Database db;
              Answer answer;
              bool set_up = true;
              for (std::size_t i = 0; i < statements.size(); ++i) {
                answer = db.run(statements[i], route);
                // An internal fault during preparation does not clear set_up, so it is still
                // compared with the wanted cell below instead of being passed over as a graph the
                // store does not take.
                if (!answer.ok && i + 1 < statements.size() && !is_internal_fault(answer)) set_up = false;
                if (!answer.ok) break;
              }
              // A graph the store does not take (a list of lists), or a form
              // the engine refuses on this route: not this oracle's finding.
              if (!set_up || is_refusal(answer)) continue;
              const std::string why = disagreement(want, answer, Comparison{});
              if (why.empty()) continue;
              const std::string last = statements.back();
              // The first route that disagrees ends the probe; later routes are not run.
              return Finding{"equality.scenarios", why, joined_statements(statements, statements.size() - 1),
                             "(what equality demands)", "expected", want, last, route_name(route), answer};
            }
            return std::nullopt;
          }};
}

}  // namespace querycheck
